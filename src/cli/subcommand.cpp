// Strict options and the result's standard output of the subcommands.
#include "cli/subcommand.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error.h"

// Ends bad command lines with a uniform refusal, merges option tables and diverts standard output
// during a run. subcommand_bad_option works out which text to blame and leaves through
// subcommand_refuse. Between begin() and end(), saved holds the only descriptor of the real
// standard output.
void subcommand_refuse(const subcommand &s, const char *format, ...) {
    fflush(stdout);
    fprintf(stderr, "tarvo %s: ", s.name);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fprintf(stderr, "\nUsage: %s (tarvo %s --help for more)\n", s.usage, s.name);
    exit(1);
}

void subcommand_bad_option(const subcommand &s, int c, char **argv) {
    const char *given = argv[optind - 1];
    if (c == ':') subcommand_refuse(s, "option %s needs a value", given);
    // A short option that getopt does not know is at optopt; given may be a
    // cluster of short options then.
    if (optopt > 0 && optopt < 256 && strncmp(given, "--", 2) != 0)
        subcommand_refuse(s, "unknown option -%c", optopt);
    subcommand_refuse(s, "unknown option %s", given);
}

std::vector<struct option> subcommand_options(const struct option *own,
                                              const struct option *extra) {
    std::vector<struct option> all;
    for (const struct option *o = own; o->name; o++) all.push_back(*o);
    for (const struct option *o = extra; o->name; o++) {
        bool taken = false;
        // On a shared name the subcommand's own entry wins and the extra one is dropped.
        for (const struct option *m = own; m->name && !taken; m++) taken = strcmp(m->name, o->name) == 0;
        if (!taken) all.push_back(*o);
    }
    all.push_back({nullptr, 0, nullptr, 0});
    return all;
}

void result_stdout::begin() {
    // Text buffered so far belongs to the real output and must leave before the descriptor
    // changes.
    fflush(stdout);
    saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        tv_error("Error redirecting standard output");
        exit(1);
    }
}

void result_stdout::end() {
    // Makes end() harmless without begin() or when called twice.
    if (saved < 0) return;
    // Notes still buffered must reach standard error now, or they would land in the result.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    saved = -1;
}
