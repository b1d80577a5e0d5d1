// What the subcommands `tarvo align` and `tarvo score` share: strict
// options (an unknown option, a missing value or a stray argument is
// refused with one message line and one usage line, status 1), and a
// standard output that holds only their result.
#ifndef TARVO_CLI_SUBCOMMAND_H
#define TARVO_CLI_SUBCOMMAND_H

#include <getopt.h>

#include <vector>

// A subcommand's name ("align") and its usage line without "Usage: ".
struct subcommand {
    const char *name;
    const char *usage;
};

// Writes "tarvo <name>: <message>" and the usage hint to standard error and
// ends the program with status 1.
[[noreturn]] void subcommand_refuse(const subcommand &s, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Refuses what getopt_long returned '?' or ':' for (opterr 0, optstring
// starting with ':'): an unknown option or one without its value.
[[noreturn]] void subcommand_bad_option(const subcommand &s, int c, char **argv);

// The subcommand's own options followed by those of `extra` whose names it
// does not have, ended by an entry of zeros.
std::vector<struct option> subcommand_options(const struct option *own, const struct option *extra);

// While a subcommand works, what the library writes to standard output
// (loading lines, notes) goes to standard error, so that standard output
// holds the result alone. begin() moves descriptor 1 to standard error,
// end() gives it back.
struct result_stdout {
    int saved = -1;
    void begin();
    void end();
};

#endif
