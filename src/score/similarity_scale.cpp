// The scales of sparse similarity values and their names.
#include "score/similarity_scale.h"

#include <cstring>

#include "score/similarity.h"

static const char *const SCALE_LABELS[] = {"none", "max", "source", "bound", "hits"};
static const int SCALE_COUNT = (int)(sizeof SCALE_LABELS / sizeof SCALE_LABELS[0]);

const char *similarity_scale_label(int scale) {
    return scale >= 0 && scale < SCALE_COUNT ? SCALE_LABELS[scale] : nullptr;
}

int similarity_scale_parse(const char *word) {
    for (int k = 0; k < SCALE_COUNT; k++)
        if (strcmp(word, SCALE_LABELS[k]) == 0) return k;
    return -1;
}

// EXPERIMENT: every value times a factor.
static void scale_all(similarity *s, float factor) {
    for (int b = 0; b < s->bucket_count; b++) {
        similarity_bucket *e = similarity_bucket_at(s, (unsigned)b);
        for (int k = 0; k < SIMILARITY_BUCKET; k++)
            if (e->target[k] >= 0) e->value[k] *= factor;
    }
    s->largest *= factor;
}

void similarity_scale_apply(similarity *s, int scale) {
    if (scale == TARVO_SIMILARITY_SCALE_MAX) similarity_scale_to_largest(s);
    else if (scale == TARVO_SIMILARITY_SCALE_SOURCE) similarity_scale_by_source(s);
    else if (scale == 3) {
        double bound = 0.0;
        for (int i = 0; i < s->row_count; i++) bound += similarity_row_largest(s, i);
        if (bound > 0.0) scale_all(s, (float)(s->row_count / bound));
    } else if (scale == 4) {
        similarity_scale_by_source(s);
        int rows = similarity_rows_with_pairs(s);
        if (rows > 0) scale_all(s, (float)s->row_count / (float)rows);
    }
}
