// The readers of node comparison files into a dense matrix, row = source
// vertex, column = target vertex.
#ifndef TARVO_SCORE_MATRIX_READ_H
#define TARVO_SCORE_MATRIX_READ_H

struct graph;

// Reads name/name/value lines (a ".csv" file) into a new n_G x n_H matrix;
// every pair must be given; with skip_header the first line is a header
// and skipped. The caller frees the result.
float *matrix_read_csv(const char *path, const graph *source, const graph *target,
                       bool skip_header = false);
// Reads a dense matrix file: a "rows columns" header, then the values in
// row-major order. The caller frees the result.
float *matrix_read(const char *path, int rows, int columns);

#endif
