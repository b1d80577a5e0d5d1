// Numbers given as text (option values): the whole text must be one number.
#ifndef TARVO_NUMBERS_H
#define TARVO_NUMBERS_H

#include <cstdint>

// Blanks may precede the number; nothing may follow it. Each returns false,
// leaving *value unchanged, for an empty text, trailing characters or a
// value outside the type's range.
bool parse_int(const char *text, int *value);             // base 10, optional sign
bool parse_int64(const char *text, int64_t *value);       // base 10, optional sign
bool parse_uint64(const char *text, uint64_t *value);     // base 10, no sign
bool parse_real(const char *text, double *value);         // decimal or hexadecimal, inf, nan

#endif
