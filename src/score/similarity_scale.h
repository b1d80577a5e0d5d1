// How the values of a sparse similarity file are scaled before they are
// scored, with the words that name the scales on the command line and in
// the run's files.
#ifndef TARVO_SCORE_SIMILARITY_SCALE_H
#define TARVO_SCORE_SIMILARITY_SCALE_H

struct similarity;

// The values of `similarity_scale`: the values as given (none), every value
// divided by the largest of the file (max), or every value divided by the
// largest of its source vertex, so that each source vertex's best listed
// partner scores 1 (source).
enum tarvo_similarity_scale {
    TARVO_SIMILARITY_SCALE_NONE = 0,
    TARVO_SIMILARITY_SCALE_MAX = 1,
    TARVO_SIMILARITY_SCALE_SOURCE = 2
};

// "none", "max" or "source"; null for a number that names no scale. O(1).
const char *similarity_scale_label(int scale);

// The scale named by the word, matched exactly, or -1. O(1).
int similarity_scale_parse(const char *word);

// Scales the store's values as `scale` says (a scale that is not named
// changes nothing). O(buckets of the store).
void similarity_scale_apply(similarity *s, int scale);

#endif
