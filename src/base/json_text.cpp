// JSON strings and numbers.
#include "base/json_text.h"

#include <cmath>
#include <cstdio>

// Builds JSON text for strings, escaped byte by byte, and for numbers in fixed notation.
std::string json_string(const char *text) {
    std::string s = "\"";
    // Read as unsigned, the bytes of UTF-8 sequences compare above 0x20 and aren't escaped as
    // control bytes.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p == '"' || *p == '\\') {
            s += '\\';
            s += (char)*p;
        } else if (*p < 0x20 || *p == 0x7f) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\u%04x", *p);
            s += hex;
        } else {
            s += (char)*p;
        }
    }
    return s + "\"";
}

std::string json_number(double value, int decimals) {
    if (!std::isfinite(value)) return "null";
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}
