// Whole-text number parsing for option values. A conversion that stops
// before the end of the text, or overflows, is a refusal: "1e6" is no
// integer and "10x" no number at all.
#include "base/numbers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

// True when nothing but the terminating NUL follows the conversion.
static bool whole(const char *text, const char *end) {
    return end != text && *end == '\0';
}

bool parse_int64(const char *text, int64_t *value) {
    errno = 0;
    char *end;
    long long v = strtoll(text, &end, 10);
    if (!whole(text, end) || errno == ERANGE) return false;
    *value = (int64_t)v;
    return true;
}

bool parse_int(const char *text, int *value) {
    int64_t v;
    if (!parse_int64(text, &v) || v < INT_MIN || v > INT_MAX) return false;
    *value = (int)v;
    return true;
}

bool parse_uint64(const char *text, uint64_t *value) {
    const char *p = text;
    while (isspace((unsigned char)*p)) p++;
    if (!isdigit((unsigned char)*p)) return false;   // strtoull would accept a sign
    errno = 0;
    char *end;
    unsigned long long v = strtoull(p, &end, 10);
    if (!whole(p, end) || errno == ERANGE) return false;
    *value = (uint64_t)v;
    return true;
}

bool parse_real(const char *text, double *value) {
    errno = 0;
    char *end;
    double v = strtod(text, &end);
    if (!whole(text, end)) return false;
    *value = v;
    return true;
}
