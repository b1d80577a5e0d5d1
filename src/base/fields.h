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

// Next comma-separated field at *cursor, as CSV files write them: the
// blanks and tabs around it dropped, and a field in double quotes taken
// without them ("" inside standing for one quote; commas inside are part
// of the field); unescaped and terminated in place. text is null when no
// field is left; an empty field has length 0. O(bytes passed).
line_token next_csv_field(char **cursor);

// The next field of a line split at tabs: the next text between tabs that
// is not blank, without the whitespace (space[256]) around it, cut off in
// place; text null after the last. O(bytes passed).
line_token next_tab_field(char **cursor, const bool *space);

// True when a tab stands between the first and the last byte of the line
// that isn't whitespace (space[256] marks whitespace): the line is then
// split at tabs alone, so that names may hold blanks. Tabs before or after
// the names alone (an indented line) don't count. O(length of the line).
bool has_inner_tab(const char *line, const bool *space);

// True when the name holds a whitespace byte: it can't be one field of a
// line split at whitespace. O(length).
bool has_space(const char *name);

#endif
