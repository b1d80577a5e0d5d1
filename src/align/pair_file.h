// Two-column alignment files as other tools write and read them: one
// "source<TAB>target" pair per line. `tarvo align` writes its alignment so;
// `tarvo score` reads any such file (and a truth file of the same form),
// which may leave source vertices out.
#ifndef TARVO_ALIGN_PAIR_FILE_H
#define TARVO_ALIGN_PAIR_FILE_H

struct alignment;
struct graph;

// Writes "source<TAB>target" for every source vertex, in vertex order, no
// header. O(n_G) lines.
void pair_file_write(const alignment *a, const char *path);

// How the first line of pairs is taken: as a header when its two names are
// not a source and a target vertex (auto), or always (the --header option).
enum pair_file_header { PAIR_HEADER_AUTO = 0, PAIR_HEADER_FIRST_LINE = 1 };

// Reads the pairs of the file into image[0 .. n_G-1] (the target vertex of
// source vertex i, or -1 when the file names none); returns the number of
// pairs. Lines: two names separated by blanks, or by tabs when the line
// holds a tab between its names (then names may hold blanks); blank lines
// and lines starting with '#' are skipped. `kind` names the file in the
// messages ("alignment file", "truth file"). Refuses, with the file and
// the line number, a line that does not hold two names, an unknown source
// or target vertex, and a source or target vertex named on two lines.
// O(bytes + pairs log(n_G + n_H)).
int pair_file_read(const char *path, const char *kind, const graph *source, const graph *target,
                   int header, int *image);

#endif
