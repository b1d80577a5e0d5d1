// Telling from the first line of a network file that it is in another
// format than the reader's, and that an edge list's first line is a header.
#ifndef TARVO_NET_FORMAT_GUESS_H
#define TARVO_NET_FORMAT_GUESS_H

#include <cstddef>

// The reason to refuse a network file whose first line that is not blank
// is `line` (its trailing whitespace cut off), `ahead` being the bytes
// after it that are at hand: "this looks like GraphML: convert it to an
// edge list", or for a LEDA graph under another name "this looks like a
// LEDA graph: use a .gw name" (unless leda_name). Null when the line can
// belong to the file's own format. Only patterns that no name list begins
// with are taken: XML, GML, Pajek, DOT and JSON openings. O(length of the
// line + ahead_length).
const char *network_format_guess(const char *line, const char *ahead, size_t ahead_length,
                                 bool leda_name);

// True when the two names read like the column titles of an edge list
// ("source target", "protein1 protein2", "Interactor A" ...): each, in
// lower case and without a trailing number or a trailing letter a or b
// after a separator, is a word such tables use as a title. O(length).
bool header_like_names(const char *a, const char *b);

#endif
