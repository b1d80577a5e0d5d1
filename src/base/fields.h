// Fields of a line read in place: tokens between separators, the test that
// tells a line to be split at its tabs, and the test for a name that can't
// be one whitespace-separated field.
#ifndef TARVO_BASE_FIELDS_H
#define TARVO_BASE_FIELDS_H

#include <cstddef>

// A token of a line: its text, cut off in place, and its length.
struct line_token {
    char *text;   // null: no token left
    size_t length;
};

// Next token at *cursor, the bytes marked in separator[256] skipped; the
// byte after the token is overwritten with a NUL. O(bytes passed).
line_token next_token(char **cursor, const bool *separator);

// True when a tab stands between the first and the last byte of the line
// that isn't whitespace (space[256] marks whitespace): the line is then
// split at tabs alone, so that names may hold blanks. Tabs before or after
// the names alone (an indented line) don't count. O(length of the line).
bool has_inner_tab(const char *line, const bool *space);

// True when the name holds a whitespace byte: it can't be one field of a
// line split at whitespace. O(length).
bool has_space(const char *name);

#endif
