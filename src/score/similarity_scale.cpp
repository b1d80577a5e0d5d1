// The scales of sparse similarity values and their names.
#include "score/similarity_scale.h"

#include <cstring>

#include "score/similarity.h"

// Converts scale words to numbers and back through one table and picks the scaling to run; a
// word's index is its enum value, so "source" must stay at 2.
static const char *const SCALE_LABELS[] = {"none", "max", "source"};
static const int SCALE_COUNT = (int)(sizeof SCALE_LABELS / sizeof SCALE_LABELS[0]);

const char *similarity_scale_label(int scale) {
    // The range test comes first, so parse's -1 gives null and never indexes the table.
    return scale >= 0 && scale < SCALE_COUNT ? SCALE_LABELS[scale] : nullptr;
}

int similarity_scale_parse(const char *word) {
    // The word must not be null, since strcmp reads it.
    for (int k = 0; k < SCALE_COUNT; k++)
        if (strcmp(word, SCALE_LABELS[k]) == 0) return k;
    return -1;
}

void similarity_scale_apply(similarity *s, int scale) {
    if (scale == TARVO_SIMILARITY_SCALE_MAX) similarity_scale_to_largest(s);
    else if (scale == TARVO_SIMILARITY_SCALE_SOURCE) similarity_scale_by_source(s);
}
