// Fuzz target: the dense similarity reader (matrix_read). The first byte of
// the input chooses the expected shape, the rest is the file. When every
// token of the file is a plain decimal number, the outcome is decided here
// too: accepted exactly when the header gives the shape, the value count is
// rows x columns and every value is finite and non-negative, and then the
// matrix must hold those values.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "score/matrix_read.h"

namespace {

struct shape {
    int rows, columns;
};

// Small shapes, and two whose entry count does not fit an int or does not
// fit the memory the fuzz targets allow.
const shape shapes[] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}, {1, 7}, {46341, 46341}, {20000, 20000}};
const int SMALL_SHAPES = 5;

struct input {
    const char *path;
    shape expected;
    bool small;
    const uint8_t *data;
    size_t size;
};

// [+-] digits [. digits] [e [+-] digits], or with the digits after the point.
bool plain_number(const std::string &t, bool integer) {
    size_t i = 0, n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) i++;
    size_t digits = 0;
    while (i < n && isdigit((unsigned char)t[i])) i++, digits++;
    if (integer) return digits > 0 && digits < 9 && i == n;
    if (i < n && t[i] == '.') {
        i++;
        while (i < n && isdigit((unsigned char)t[i])) i++, digits++;
    }
    if (digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        i++;
        if (i < n && (t[i] == '+' || t[i] == '-')) i++;
        size_t exponent = 0;
        while (i < n && isdigit((unsigned char)t[i])) i++, exponent++;
        if (exponent == 0) return false;
    }
    return i == n;
}

// Decides the outcome for plain inputs: returns false when the input is not
// plain; *valid tells whether it must be accepted, *values what it holds.
bool decide(const input *in, bool *valid, std::vector<float> *values) {
    std::vector<std::string> tokens = fuzz_tokens(in->data, in->size);
    if (tokens.size() < 2 || !plain_number(tokens[0], true) || !plain_number(tokens[1], true))
        return false;
    for (size_t k = 2; k < tokens.size(); k++)
        if (!plain_number(tokens[k], false)) return false;
    int rows = atoi(tokens[0].c_str()), columns = atoi(tokens[1].c_str());
    *valid = rows == in->expected.rows && columns == in->expected.columns &&
             tokens.size() - 2 == (size_t)rows * (size_t)columns;
    for (size_t k = 2; *valid && k < tokens.size(); k++) {
        float v = strtof(tokens[k].c_str(), nullptr);
        if (!std::isfinite(v) || v < 0) *valid = false;
        values->push_back(v);
    }
    return true;
}

void read_matrix(void *arg) {
    const input *in = (const input *)arg;
    bool valid = false;
    std::vector<float> want;
    bool modelled = in->small && !memchr(in->data, 0, in->size) && decide(in, &valid, &want);
    if (modelled && valid) fuzz_expect_acceptance();
    float *m = matrix_read(in->path, in->expected.rows, in->expected.columns);
    fuzz_expect(m != nullptr, "no matrix returned");
    if (modelled) fuzz_expect(valid, "accepted a matrix file the format refuses");
    size_t count = (size_t)in->expected.rows * (size_t)in->expected.columns;
    for (size_t k = 0; k < count; k++) {
        fuzz_expect(std::isfinite(m[k]) && m[k] >= 0, "matrix entry negative or not finite");
        fuzz_expect(!modelled || memcmp(&m[k], &want[k], sizeof(float)) == 0,
                    "matrix entry differs from the file");
    }
    free(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    int k = data[0] % (int)(sizeof shapes / sizeof shapes[0]);
    std::string text;
    if (!fuzz_text_view(data + 1, size - 1, &text)) return 0;
    input in{fuzz_write_file("similarity.txt", data + 1, size - 1), shapes[k], k < SMALL_SHAPES,
             (const uint8_t *)text.data(), text.size()};
    fuzz_run_reader(read_matrix, &in);
    return 0;
}
