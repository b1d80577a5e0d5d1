// The long options of the option-only command line, shared with
// `tarvo align`, which takes every one of them (cli/main.cpp).
#ifndef TARVO_CLI_CLASSIC_OPTIONS_H
#define TARVO_CLI_CLASSIC_OPTIONS_H

#include <getopt.h>

#include "run/options.h"

// The values of the command line as given, before they are checked.
struct command_line {
    tarvo_options run;
    const char *measure = nullptr;
    int alpha_given = 0;
    float elite_fraction = 0.5f;
    int population_size = -1;
    int generations = -1;
    const char *local_search_moves = nullptr;
    const char *time_limit = nullptr;
    const char *init = nullptr;
    const char *seed = nullptr;
    const char *checkpoint_every = nullptr;
    const char *similarity_column = nullptr;
    const char *similarity_scale = nullptr;
};

// The long options, ended by an entry of zeros; their ids are 256 and up.
extern const struct option long_options[];

// Takes the long option with that id (getopt_long's optarg for its value);
// --help, --version and --man write their text and end the program.
void parse_long_option(int c, command_line *o);

// Converts and checks the values of the long options, and refuses (message,
// status 1) those that make no sense with the others.
void check_long_options(command_line *o);

// Refuses a prefix whose folder does not exist or allows no new files.
void check_output_folder(const char *prefix);

#endif
