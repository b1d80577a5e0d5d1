// Tests on a path: how its name ends, whether it is a directory, whether it
// opens for reading.
#ifndef TARVO_BASE_PATH_TEST_H
#define TARVO_BASE_PATH_TEST_H

// True when the path ends in suffix once a final ".gz" is taken off: the
// end of the name that chooses a file's format (x.gw.gz is a LEDA file). A
// path shorter than the suffix never ends in it. O(length).
bool format_name_ends(const char *path, const char *suffix);

// -1 when the path's status cannot be obtained, 1 for a directory, else 0.
int is_dir(const char *path);

// 1 when the path can be opened for reading, else 0.
int file_exists(const char *path);

#endif
