// Pieces of JSON text for the program's machine-readable outputs.
#ifndef TARVO_BASE_JSON_TEXT_H
#define TARVO_BASE_JSON_TEXT_H

#include <string>

// The text as a JSON string, quotes included: quote, backslash and control
// bytes escaped; other bytes as they are (UTF-8 passes through). O(length).
std::string json_string(const char *text);

// A number with `decimals` decimals, or null when it is not finite. O(1).
std::string json_number(double value, int decimals);

#endif
