// Entry point: reads and checks the command line, then runs one search.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/numbers.h"
#include "base/stop.h"
#include "cli/align.h"
#include "cli/classic_options.h"
#include "cli/help.h"
#include "cli/man_page.h"
#include "cli/score.h"
#include "run/output_check.h"
#include "run/run.h"
#include "run/run_lock.h"
#include "run/standard_streams.h"
#include "score/measure.h"
#include "run/options.h"
#include "tarvo.h"

#ifndef TARVO_VERSION
#define TARVO_VERSION "unknown"
#endif

enum long_option_id {
    OPT_LOCAL_SEARCH = 256, OPT_LOCAL_SEARCH_MOVES, OPT_TIME_LIMIT, OPT_INIT, OPT_SEED,
    OPT_PROGRESS, OPT_QUIET, OPT_CHECKPOINT_EVERY, OPT_RESUME, OPT_FORCE, OPT_SIMILARITY,
    OPT_SIMILARITY_COLUMN, OPT_SIMILARITY_SCALE, OPT_HEADER, OPT_HELP, OPT_VERSION, OPT_MAN
};

const struct option long_options[] = {
    {"local-search", no_argument, nullptr, OPT_LOCAL_SEARCH},
    {"local-search-moves", required_argument, nullptr, OPT_LOCAL_SEARCH_MOVES},
    {"time-limit", required_argument, nullptr, OPT_TIME_LIMIT},
    {"init", required_argument, nullptr, OPT_INIT},
    {"seed", required_argument, nullptr, OPT_SEED},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"quiet", no_argument, nullptr, OPT_QUIET},
    {"checkpoint-every", required_argument, nullptr, OPT_CHECKPOINT_EVERY},
    {"resume", required_argument, nullptr, OPT_RESUME},
    {"force", no_argument, nullptr, OPT_FORCE},
    {"similarity", required_argument, nullptr, OPT_SIMILARITY},
    {"similarity-column", required_argument, nullptr, OPT_SIMILARITY_COLUMN},
    {"similarity-scale", required_argument, nullptr, OPT_SIMILARITY_SCALE},
    {"header", no_argument, nullptr, OPT_HEADER},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"man", no_argument, nullptr, OPT_MAN},
    {nullptr, 0, nullptr, 0},
};

static void refuse(const char *message) {
    fputs(message, stderr);
    exit(1);
}

// A numeric short option whose whole text is no number of its kind takes a
// value that its check refuses, so it is reported with that check's message.
static int int_or(const char *text, int refused) {
    int v;
    return parse_int(text, &v) ? v : refused;
}

static float real_or_nan(const char *text) {
    double v;
    return parse_real(text, &v) ? (float)v : NAN;
}

// A long option given without the value it needs, or one the program does
// not know, ends the run before anything is read: a misspelt --time-limit
// must not start a run without limit.
// getopt_long leaves optopt 0 for an unknown long option and the option's
// id for one without its value; a short option (optopt its letter) has
// been reported by getopt, and parsing goes on as for any short option.
static void refuse_bad_long_option(int argc, char **argv) {
    if (optopt != 0 && optopt < OPT_LOCAL_SEARCH) return;
    const char *given = optind - 1 < argc ? argv[optind - 1] : "";
    tv_error("Unknown option or missing value: %s (see --help)", given);
    exit(1);
}

void parse_long_option(int c, command_line *o) {
    switch (c) {
    case OPT_LOCAL_SEARCH: o->run.local_search = 1; break;
    case OPT_LOCAL_SEARCH_MOVES: o->local_search_moves = optarg; break;
    case OPT_TIME_LIMIT: o->time_limit = optarg; break;
    case OPT_INIT: o->init = optarg; break;
    case OPT_SEED: o->seed = optarg; break;
    case OPT_PROGRESS: o->run.progress = TARVO_PROGRESS_PLAIN; break;
    case OPT_QUIET: o->run.progress = TARVO_PROGRESS_QUIET; break;
    case OPT_CHECKPOINT_EVERY: o->checkpoint_every = optarg; break;
    case OPT_RESUME: o->run.resume_file = optarg; break;
    case OPT_FORCE: o->run.force = 1; break;
    case OPT_SIMILARITY: o->run.similarity_file = optarg; break;
    case OPT_SIMILARITY_COLUMN: o->similarity_column = optarg; break;
    case OPT_SIMILARITY_SCALE: o->similarity_scale = optarg; break;
    case OPT_HEADER: o->run.skip_header = 1; break;
    case OPT_HELP: show_long_help(); exit(0);
    case OPT_VERSION: printf("tarvo %s\n", TARVO_VERSION); exit(0);
    case OPT_MAN:
        man_page_write(stdout, option_docs, option_doc_count, TARVO_VERSION, man_subcommands,
                       man_subcommand_count);
        exit(0);
    default: break;
    }
}

// Reads the options; the last instance of an option wins. -h, --help and
// --version end at once.
static void parse_options(int argc, char **argv, command_line *o) {
    tarvo_options *r = &o->run;
    int c;
    while ((c = getopt_long(argc, argv, "G:H:i:o:m:d:a:p:e:n:f:t:h", long_options, nullptr)) !=
           -1) {
        switch (c) {
        case 'G': r->source_file = optarg; break;
        case 'H': r->target_file = optarg; break;
        case 'i': r->initial_population_file = optarg; break;
        case 'o': r->output_prefix = optarg; break;
        case 'm': o->measure = optarg; break;
        case 'd': r->node_file = optarg; break;
        case 'a': r->alpha = real_or_nan(optarg); o->alpha_given = 1; break;
        case 'p': o->population_size = int_or(optarg, -1); break;
        case 'e': o->elite_fraction = real_or_nan(optarg); break;
        case 'n': o->generations = int_or(optarg, -1); break;
        case 'f': r->output_frequency = int_or(optarg, -1); break;
        case 't': r->thread_count = int_or(optarg, 0); break;
        case 'h': show_help(); exit(1);
        case '?': refuse_bad_long_option(argc, argv); break;
        default: parse_long_option(c, o); break;
        }
    }
}

// The longest suffix a run appends to the output prefix: the final
// alignment's, or with snapshots "_<measure>_<size>_<generations>_<g>.txt".
static size_t longest_output_suffix(const command_line *o, const char *label) {
    size_t longest = strlen("_final_alignment.txt");
    if (o->run.output_frequency != 0) {
        char suffix[128];
        int n = snprintf(suffix, sizeof suffix, "_%s_%d_%d_%d.txt", label, o->population_size,
                         o->generations, o->generations);
        if ((size_t)n > longest) longest = (size_t)n;
    }
    return longest;
}

// Applies the checks of the short options in their fixed order; returns
// the edge measure.
static int check_options(const command_line *o) {
    const tarvo_options *r = &o->run;
    if (!r->source_file) refuse("Network 1 undefined.\n");
    if (!r->target_file) refuse("Network 2 undefined.\n");
    if (!r->output_prefix) refuse("Output file name undefined.\n");
    if (!o->measure) refuse("Optimizing measure undefined.\n");
    int measure = measure_parse(o->measure);
    if (measure < 0) {
        fputs("Unknown measure: ", stderr);
        fputs(o->measure, stderr);
        refuse("\n");
    }
    if (!(r->alpha >= 0.0f && r->alpha <= 1.0f))
        refuse("edge-node weight value, alpha, needs to be between 0 and 1\n");
    if (o->alpha_given && !r->node_file && !r->similarity_file)
        refuse("Node comparison data file needs to be specified using the -d option\n");
    if (o->population_size <= 0) refuse("Population size must be specified as a positive integer.\n");
    if (o->generations < 0) refuse("Number of generations must be specified a nonnegative integer.\n");
    if (!(o->elite_fraction >= 0.0f && o->elite_fraction <= 1.0f))
        refuse("The ratio of elite members must be a real number between 0 and 1.\n");
    if (r->output_frequency < 0 || r->output_frequency > o->generations)
        refuse("Frequency of output must be a non-negative integer no more than the number of generations.\n");
    if (r->output_frequency != 0 && o->generations % r->output_frequency != 0)
        printf("You probably want the frequency of output to divide the number of generations.\n");
    if (r->thread_count <= 0) refuse("Number of threads must be a positive integer.\n");
    return measure;
}

[[noreturn]] static void refuse_value(const char *option, const char *value, const char *wanted) {
    tv_error("Invalid value for %s: \"%s\" (%s expected)", option, value, wanted);
    exit(1);
}

// The seconds of a time option: a finite number >= 0, and > 0 unless
// zero_allowed; anything else is refused with the option's message.
static double seconds_value(const char *option, const char *text, bool zero_allowed) {
    double v;
    if (!parse_real(text, &v) || !std::isfinite(v) || v < 0.0 || (v == 0.0 && !zero_allowed))
        refuse_value(option, text, zero_allowed ? "a number of seconds >= 0"
                                                : "a number of seconds > 0");
    return v;
}

// Refuses `option` when it is given without the option it only works with.
static void refuse_if_alone(bool alone, const char *option, const char *needed) {
    if (!alone) return;
    tv_error("Option %s needs %s", option, needed);
    exit(1);
}

// Converts and checks the values of the long options, and refuses those
// that make no sense with the others.
void check_long_options(command_line *o) {
    tarvo_options *r = &o->run;
    if (o->local_search_moves && (!parse_int64(o->local_search_moves, &r->local_search_moves) ||
                                  r->local_search_moves <= 0))
        refuse_value("--local-search-moves", o->local_search_moves, "a positive integer");
    refuse_if_alone(o->local_search_moves && !r->local_search, "--local-search-moves",
                    "--local-search");
    if (o->time_limit) r->time_limit = seconds_value("--time-limit", o->time_limit, false);
    if (o->init) {
        if (strcmp(o->init, "random") == 0) r->init = TARVO_INIT_RANDOM;
        else if (strcmp(o->init, "greedy") == 0) r->init = TARVO_INIT_GREEDY;
        else refuse_value("--init", o->init, "random or greedy");
    } else if (r->local_search) {
        // The local search climbs much further from a constructed start on
        // most networks, so the memetic mode starts there unless told not to.
        r->init = TARVO_INIT_GREEDY;
    }
    if (o->seed) {
        if (!parse_uint64(o->seed, &r->seed))
            refuse_value("--seed", o->seed, "an integer from 0 to 18446744073709551615");
        r->seed_given = 1;
    }
    if (o->checkpoint_every)
        r->checkpoint_every = seconds_value("--checkpoint-every", o->checkpoint_every, true);
    if (r->node_file && r->similarity_file) {
        tv_error("Options -d and --similarity cannot be used together");
        exit(1);
    }
    // Fields 1 and 2 hold the names: the value comes from field 3 or later.
    if (o->similarity_column &&
        (!parse_int(o->similarity_column, &r->similarity_column) || r->similarity_column < 3))
        refuse_value("--similarity-column", o->similarity_column, "an integer >= 3");
    refuse_if_alone(o->similarity_column && !r->similarity_file, "--similarity-column",
                    "--similarity");
    if (o->similarity_scale) {
        r->similarity_scale = similarity_scale_parse(o->similarity_scale);
        if (r->similarity_scale < 0)
            refuse_value("--similarity-scale", o->similarity_scale, "none, max or source");
    }
    refuse_if_alone(o->similarity_scale && !r->similarity_file, "--similarity-scale",
                    "--similarity");
}

// The folder the output files go to: the prefix up to its last slash ("/"
// for a prefix in the root), or the working directory.
static std::string output_folder(const char *prefix) {
    const char *slash = strrchr(prefix, '/');
    if (!slash) return ".";
    if (slash == prefix) return "/";
    return std::string(prefix, (size_t)(slash - prefix));
}

// A run whose files could not be written would lose hours of work at its
// end: the folder must exist and allow creating files before anything is read.
void check_output_folder(const char *prefix) {
    std::string folder = output_folder(prefix);
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        access(folder.c_str(), W_OK | X_OK) == 0)
        return;
    tv_error("Output folder does not exist or is not writable: %s", folder.c_str());
    exit(1);
}

// The program from its options to the end of the run.
static int run_program(int argc, char **argv) {
    if (argc == 1) {
        show_help();
        exit(1);
    }
    command_line o;
    parse_options(argc, argv, &o);
    tarvo_options *r = &o.run;
    r->edge_measure = check_options(&o);
    const char *label = measure_label(r->edge_measure);
    // Every output file name is composed in a 256-byte buffer; refuse a
    // prefix that cannot fit before anything is read or written.
    if (strlen(r->output_prefix) + longest_output_suffix(&o, label) > 255) {
        tv_error("Output file prefix too long (at most %d bytes with its suffixes): %s",
                 (int)(255 - longest_output_suffix(&o, label)), r->output_prefix);
        exit(1);
    }
    check_long_options(&o);
    check_output_folder(r->output_prefix);
    r->population_size = o.population_size;
    r->generations = o.generations;
    r->elite_count = tarvo_elite_count(o.population_size, o.elite_fraction);
    r->elite_fraction = o.elite_fraction;
    r->argc = argc;
    r->argv = argv;
    output_check_inputs(r);
    stop_install();
    run_lock_take(r->output_prefix, r->force);
    run_search(r);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        tv_error("Error writing standard output");
        exit(1);
    }
    if (int sig = run_stop_requested()) exit(128 + sig);
    return 0;
}

int main(int argc, char **argv) {
    // A closed descriptor 0, 1 or 2 would be taken by the first file opened
    // (the lock), and the log lines would be written into it.
    standard_streams_open();
    // A log that standard output is redirected to shows each line when it
    // is written, not when a block fills or the run ends.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The library's messages and warnings printed where the program prints
    // them; its signal handlers (stop_install) ask a search to stop.
    tv_handlers printing = tv_printing_handlers();
    tv_handlers_set(&printing);
    try {
        // The subcommands; every other command line is the option-only one.
        if (argc >= 2 && strcmp(argv[1], "align") == 0) return align_main(argc - 1, argv + 1);
        if (argc >= 2 && strcmp(argv[1], "score") == 0) return score_main(argc - 1, argv + 1);
        return run_program(argc, argv);
    } catch (const tv_failure &f) {
        // The one place a failure ends the process: its message on its
        // stream, then its status (the exit handlers release the lock).
        tv_failure_print(f);
        exit(f.status());
    }
}

