// The help texts of the command line: the short one of -h (and of a run
// without arguments), and the table of every option that --help and the
// manual page are made from.
#ifndef TARVO_CLI_HELP_H
#define TARVO_CLI_HELP_H

#include <cstddef>

#include "cli/man_page.h"

// Writes the 28-line help text to standard output.
void show_help(void);

// Every option, short and long, in the order --help and the manual page
// show them.
extern const option_doc option_docs[];
extern const size_t option_doc_count;

// Writes every option with its argument and default (--help).
void show_long_help(void);

#endif
