// trimwhitespace: a string cut of its whitespace in place.
#ifndef TARVO_BASE_WHITESPACE_H
#define TARVO_BASE_WHITESPACE_H

// Cuts trailing whitespace in place; returns a pointer to the first
// non-whitespace character (the terminating NUL for a blank string).
char *trimwhitespace(char *s);

#endif
