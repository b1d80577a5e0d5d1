// The edge-conservation measures an alignment is scored by, with the labels
// that name them on the command line, in file names and in the run's files.
#ifndef TARVO_SCORE_MEASURE_H
#define TARVO_SCORE_MEASURE_H

// The values of `edge_measure`: conserved edges over the source edges (EC),
// over the target edges induced by the images (ICS), or over the union of
// both (S3).
enum tv_measure { MEASURE_EC = 0, MEASURE_ICS = 1, MEASURE_S3 = 2 };

// "EC", "ICS" or "S3"; null for a number that names no measure. O(1).
const char *measure_label(int measure);

// The measure named by the label, matched exactly (case included), or -1.
int measure_parse(const char *label);

#endif
