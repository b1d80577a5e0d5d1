// The record of one option as --help and the manual page show it, and the
// writer of the manual page tarvo(1) in the man macros of troff.
#ifndef TARVO_MAN_PAGE_H
#define TARVO_MAN_PAGE_H

#include <cstddef>
#include <cstdio>

// One option: its name, its argument, what it does and its default (null:
// no argument, no default to show).
struct option_doc {
    const char *name;
    const char *argument;
    const char *text;
    const char *default_value;
};

// A subcommand as the manual page shows it: its synopsis after "tarvo ",
// what it does, and its own options.
struct man_subcommand {
    const char *synopsis;
    const char *description;
    const option_doc *docs;
    size_t count;
};

// Writes the manual page: name, synopsis, description, every option of
// the table with its default, a section per subcommand with its options,
// the files a run writes, progress, signals and exit statuses.
void man_page_write(FILE *out, const option_doc *docs, size_t count, const char *version,
                    const man_subcommand *subcommands = nullptr, size_t subcommand_count = 0);

#endif
