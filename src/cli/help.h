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

// The options of `tarvo align` and `tarvo score` beyond (for align) the
// long options of the option-only line, in the order their --help and the
// manual page show them.
extern const option_doc align_option_docs[];
extern const size_t align_option_doc_count;
extern const option_doc score_option_docs[];
extern const size_t score_option_doc_count;

// The subcommands as the manual page shows them.
extern const man_subcommand man_subcommands[];
extern const size_t man_subcommand_count;

// `tarvo align --help`: usage, two examples, align's options, then the
// long options of the option-only line it also takes.
void show_align_help(void);
// `tarvo score --help`.
void show_score_help(void);

#endif
