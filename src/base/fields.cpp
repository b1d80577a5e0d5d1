// Fields of a line read in place.
#include "base/fields.h"

#include <cctype>
#include <cstring>

// Cuts a line into fields inside its own buffer, writing NULs over it, so the line must be
// writable and outlive the returned tokens. The caller keeps one cursor and passes it back until a
// null text comes. Splitting at tabs runs on the plain token splitter and then strips each piece,
// while the CSV splitter does its own scan.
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

// A null cursor marks the line as used up: "a," gives "a", then an empty field, then null.
line_token next_csv_field(char **cursor) {
    char *p = *cursor;
    if (!p) return line_token{nullptr, 0};
    while (*p == ' ' || *p == '\t') p++;
    char *start = p, *out = p, *quoted = p;
    if (*p == '"') {
        for (p++; *p; p++) {
            if (*p == '"' && p[1] == '"') p++;
            else if (*p == '"') break;
            *out++ = *p;
        }
        if (*p == '"') p++;
        quoted = out;   // blanks inside the quotes stay
    }
    for (; *p && *p != ','; p++) *out++ = *p;   // after the quotes, or unquoted
    // The cursor is set before the NUL goes in, since in an unquoted field that NUL can land on
    // the comma itself.
    char *last = out;
    while (last > quoted && (last[-1] == ' ' || last[-1] == '\t')) last--;
    *cursor = *p == ',' ? p + 1 : nullptr;
    *last = '\0';
    return line_token{start, (size_t)(last - start)};
}

line_token next_tab_field(char **cursor, const bool *space) {
    static const bool *tab = [] {
        static bool t[256] = {};
        t[(unsigned char)'\t'] = true;
        return t;
    }();
    for (;;) {
        line_token t = next_token(cursor, tab);
        if (!t.text) return t;
        while (t.length > 0 && space[(unsigned char)t.text[0]]) t.text++, t.length--;
        while (t.length > 0 && space[(unsigned char)t.text[t.length - 1]]) t.length--;
        // A piece of nothing but whitespace is passed over, so an empty column holds no place.
        if (t.length == 0) continue;
        t.text[t.length] = '\0';
        return t;
    }
}

bool has_inner_tab(const char *line, const bool *space) {
    const char *tab = strchr(line, '\t');
    if (!tab) return false;
    const char *first = line;
    while (*first && space[(unsigned char)*first]) first++;
    const char *last = first + strlen(first);
    while (last > first && space[(unsigned char)last[-1]]) last--;
    // On a blank line first equals last, and nothing is searched.
    return memchr(first, '\t', (size_t)(last - first)) != nullptr;
}

bool has_space(const char *name) {
    for (; *name; name++)
        if (isspace((unsigned char)*name)) return true;
    return false;
}
