// The two readers of node comparison files into a dense n_G x n_H matrix:
// the name/name/value form (file names ending in ".csv") and the dense
// matrix file.
#include "score/matrix_read.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/line_source.h"
#include "base/owner.h"
#include "net/graph.h"

// Separators between and around the two names, and around the value.
// Lines are read whole and without their line end, so no name holds one.
static const char NAME_DELIMITERS[] = " \t\",";
static const char VALUE_DELIMITERS[] = " \t\",\r\n";

#define NEED_ELEMENTS "Need %d = %d*%d elements in matrix file: %s"

// Allocates an uninitialised rows x columns matrix after checking that the
// entry count fits an int. An empty matrix still gets a (one-entry) block, so
// that a null result always means the allocation failed. O(1) time.
static float *matrix_malloc(int rows, int columns, const char *path) {
    long long count = (long long)rows * (long long)columns;
    if (count > INT_MAX)
        tv_fatal("Node similarity matrix of %d x %d entries is too large: %s", rows, columns,
                 path);
    size_t entries = count > 0 ? (size_t)count : 1;
    float *matrix = count >= 0 ? (float *)malloc(entries * sizeof(float)) : nullptr;
    if (!matrix) tv_fatal("Error allocating matrix. Not enough memory?");
    return matrix;
}

static FILE *matrix_open(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) tv_fatal("Error opening matrix file: %s", path);
    return f;
}

// Reads one line of a name/name/value file and stores its entry. Cost: two
// binary searches over the vertex names.
static void matrix_csv_line(char *text, long line, const char *path,
                            const graph *source, const graph *target, float *matrix) {
    char *rest = nullptr;
    const char *source_name = strtok_r(text, NAME_DELIMITERS, &rest);
    const char *target_name = source_name ? strtok_r(nullptr, NAME_DELIMITERS, &rest) : nullptr;
    int i = source_name ? graph_find_vertex_number(source, source_name) : -1;
    int j = target_name ? graph_find_vertex_number(target, target_name) : -1;
    if (i < 0 || j < 0)
        tv_fatal("Unknown vertex name in matrix file (line = %ld): %s", line, path);
    char *token = strtok_r(nullptr, VALUE_DELIMITERS, &rest);
    if (!token) tv_fatal("Error in matrix file (line = %ld): %s", line, path);
    // The whole token must be one number: "0.5abc" is refused, not read as 0.5.
    char *end = nullptr;
    float value = strtof(token, &end);
    if (end == token || *end != '\0')
        tv_fatal("Error in matrix file (line = %ld): %s", line, path);
    // nan or inf (written, or an overflowing number) would make every score
    // built from this entry unusable for ranking and selection.
    if (!std::isfinite(value))
        tv_fatal("Disallowed non-finite number in matrix file (line = %ld): %s", line, path);
    if (value < 0)
        tv_fatal("Disallowed negative number in matrix file (line = %ld): %s", line, path);
    matrix[(long long)i * target->vertex_count + j] = value;
}

// A new rows x columns matrix with every entry set to initial, filled by
// read(lines, matrix) from the lines of the file at path. A line or byte
// the line source refuses (a NUL byte, damaged gzip data, a read error)
// fails with "Error reading matrix file: <path>" and a line naming the line
// and the reason. A failure releases the matrix and closes the file.
// O(rows * columns) beyond read.
template <typename Read>
static float *matrix_file_read(const char *path, int rows, int columns, float initial,
                               Read read) {
    tv_block<float> matrix(matrix_malloc(rows, columns, path));
    int count = rows * columns;
    for (int k = 0; k < count; k++) matrix.get()[k] = initial;
    tv_input f(matrix_open(path));
    line_source lines;
    line_source_begin(&lines, f.get(), nullptr, nullptr);
    line_source_refusal(&lines, "Error reading matrix file: ", path);
    read(&lines, matrix.get());
    line_source_close(&lines, true);
    return matrix.release();
}

// Reads a name/name/value file into a new n_G x n_H matrix; a later line for
// the same pair wins. Lines of any length are read whole; with skip_header
// the first is a header and skipped. Cost: O(n_G n_H) for the matrix and
// its final check, plus O(log n) lookups per line.
float *matrix_read_csv(const char *path, const graph *source, const graph *target,
                       bool skip_header) {
    int rows = source->vertex_count;
    int columns = target->vertex_count;
    // -1 marks an entry without a value yet
    auto read = [&](line_source *lines, float *matrix) {
        long line = 0;
        char *text;
        while (line_source_next(lines, &text) != LINE_END)
            if (++line > 1 || !skip_header)
                matrix_csv_line(text, line, path, source, target, matrix);
        int count = rows * columns;
        for (int k = 0; k < count; k++)
            if (matrix[k] < 0) tv_fatal(NEED_ELEMENTS, count, rows, columns, path);
    };
    return matrix_file_read(path, rows, columns, -1.0f, read);
}

// Reads the header (the row and the column count) and checks it against
// the expected shape.
static void matrix_read_header(line_source *s, int rows, int columns, const char *path) {
    int header_rows = 0, header_columns = 0;
    if (!line_source_read_int(s, &header_rows) || !line_source_read_int(s, &header_columns))
        tv_fatal("Error reading matrix file: %s", path);
    if (header_rows != rows || header_columns != columns)
        tv_fatal("Need %d = %dx%d, not %dx%d, elements in matrix file: %s", rows * columns,
                 rows, columns, header_rows, header_columns, path);
}

// Reads a dense matrix file (header, then rows * columns white-space
// separated values in row-major order) into a new matrix. The values are
// taken from the bytes of the file, not its lines: a line may hold any
// number of them, and a value may stand right after the one before it
// ("1e+2.5" is 100 and 0.5). Cost: O(rows * columns) time and space.
float *matrix_read(const char *path, int rows, int columns) {
    auto read = [&](line_source *lines, float *matrix) {
        matrix_read_header(lines, rows, columns, path);
        int count = rows * columns, i = 0;
        for (;;) {
            float value = 0;
            number_scan got = line_source_read_float(lines, &value);
            if (got == NUMBER_END) {
                if (i != count) tv_fatal(NEED_ELEMENTS, count, rows, columns, path);
                return;
            }
            if (got == NUMBER_NONE) tv_fatal("Error (i = %d) reading matrix file: %s", i, path);
            if (!std::isfinite(value))
                tv_fatal("Disallowed non-finite number in matrix file: %s", path);
            if (value < 0) tv_fatal("Disallowed negative number in matrix file: %s", path);
            if (i == count) tv_fatal(NEED_ELEMENTS, count, rows, columns, path);
            matrix[i++] = value;
        }
    };
    return matrix_file_read(path, rows, columns, 0.0f, read);
}
