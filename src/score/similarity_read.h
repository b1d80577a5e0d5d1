// Reader of sparse similarity files: name/name/value lines naming a source
// and a target vertex.
#ifndef TARVO_SIMILARITY_READ_H
#define TARVO_SIMILARITY_READ_H

struct graph;
struct similarity;

// Reads the file into a new store (the caller owns it) and prints one
// report line on standard output, and a note when no pair was kept.
//
// Lines: fields separated by blanks, tabs, commas and double quotes, or on
// a line with a tab between its fields by tabs alone (names may then hold
// blanks; blanks and double quotes around a field are dropped); field 1
// names a source vertex, field 2 a target vertex, field `column` (>= 3)
// holds the value, other fields are ignored. Blank lines and lines whose
// first character other than a blank or tab is '#' are skipped. The first
// other line is a header, and skipped, when its value field is not a
// number (with skip_header that line is skipped whatever it holds). A
// line naming a vertex that is not in its network is skipped and
// counted. Values must be finite and non-negative; a pair given twice keeps
// the larger value; pairs not given have similarity 0. Every refusal ends
// the process with a message naming the line and the file.
//
// Cost: one pass over the file with two hashed name lookups per line (one
// when the line names the same source vertex as the line before), then the
// store's build; 12 bytes per line kept while reading (given back while
// the store is built) and a name table of 16 to 32 bytes per vertex.
similarity *similarity_read(const char *path, const graph *source, const graph *target,
                            int column, bool skip_header = false);

#endif
