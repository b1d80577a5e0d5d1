// The labels of the edge-conservation measures.
#include "score/measure.h"

#include <cstring>

// Translates between measure numbers and labels by array position, so the order here must match
// tv_measure. The array's length bounds the lookups in both directions.
static const char *const MEASURE_LABELS[] = {"EC", "ICS", "S3"};
static const int MEASURE_COUNT = (int)(sizeof MEASURE_LABELS / sizeof MEASURE_LABELS[0]);

const char *measure_label(int measure) {
    return measure >= 0 && measure < MEASURE_COUNT ? MEASURE_LABELS[measure] : nullptr;
}

int measure_parse(const char *label) {
    for (int m = 0; m < MEASURE_COUNT; m++)
        if (strcmp(label, MEASURE_LABELS[m]) == 0) return m;
    return -1;
}
