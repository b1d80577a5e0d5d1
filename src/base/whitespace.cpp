// trimwhitespace: a string cut of its whitespace in place.
#include "base/whitespace.h"

#include <cctype>
#include <cstring>

static int is_space(char c) { return isspace((unsigned char)c); }

char *trimwhitespace(char *s) {
    while (is_space(*s)) s++;
    if (*s == '\0') return s;
    char *end = s + strlen(s) - 1;
    while (end > s && is_space(*end)) end--;
    end[1] = '\0';
    return s;
}
