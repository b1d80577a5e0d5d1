// Fields of a line read in place.
#include "base/fields.h"

#include <cctype>
#include <cstring>

line_token next_token(char **cursor, const bool *separator) {
    unsigned char *p = (unsigned char *)*cursor;
    while (*p && separator[*p]) p++;
    if (!*p) return line_token{nullptr, 0};
    char *start = (char *)p;
    while (*p && !separator[*p]) p++;
    line_token t = {start, (size_t)((char *)p - start)};
    if (*p) *p++ = '\0';
    *cursor = (char *)p;
    return t;
}

bool has_inner_tab(const char *line, const bool *space) {
    const char *tab = strchr(line, '\t');
    if (!tab) return false;
    const char *first = line;
    while (*first && space[(unsigned char)*first]) first++;
    const char *last = first + strlen(first);
    while (last > first && space[(unsigned char)last[-1]]) last--;
    return memchr(first, '\t', (size_t)(last - first)) != nullptr;
}

bool has_space(const char *name) {
    for (; *name; name++)
        if (isspace((unsigned char)*name)) return true;
    return false;
}
