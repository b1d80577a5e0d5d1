// The align subcommand: its options, its defaults, and the run.
#include "cli/align.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpu_count.h"
#include "base/error.h"
#include "base/numbers.h"
#include "base/rng.h"
#include "base/stop.h"
#include "cli/classic_options.h"
#include "cli/help.h"
#include "cli/subcommand.h"
#include "run/file_set.h"
#include "run/output_check.h"
#include "run/run.h"
#include "run/run_lock.h"
#include "run/summary.h"
#include "score/measure.h"
#include "run/checkpoint.h"
#include "run/options.h"
#include "tarvo.h"

namespace {

const subcommand ALIGN = {"align", "tarvo align SOURCE TARGET [-o PREFIX] [options]"};

enum align_option_id {
    ALIGN_JSON = 1000, ALIGN_GENERATIONS, ALIGN_TRUTH, ALIGN_HELP
};

const struct option ALIGN_OPTIONS[] = {
    {"output", required_argument, nullptr, 'o'},
    {"measure", required_argument, nullptr, 'm'},
    {"threads", required_argument, nullptr, 't'},
    {"weight", required_argument, nullptr, 'a'},
    {"json", no_argument, nullptr, ALIGN_JSON},
    {"generations", required_argument, nullptr, ALIGN_GENERATIONS},
    {"truth", required_argument, nullptr, ALIGN_TRUTH},
    {"help", no_argument, nullptr, ALIGN_HELP},
    {nullptr, 0, nullptr, 0},
};

// The values of align's own options as given.
struct align_line {
    command_line classic;   // the long options shared with the option-only line
    const char *threads = nullptr;
    const char *weight = nullptr;
    const char *generations = nullptr;
    std::vector<const char *> files;   // SOURCE and TARGET
    std::string prefix;
};

void parse_align_option(int c, align_line *a) {
    tarvo_options *r = &a->classic.run;
    switch (c) {
    case 'o': r->output_prefix = optarg; break;
    case 'm': a->classic.measure = optarg; break;
    case 't': a->threads = optarg; break;
    case 'a': a->weight = optarg; break;
    case ALIGN_JSON: r->summary_json = 1; break;
    case ALIGN_GENERATIONS: a->generations = optarg; break;
    case ALIGN_TRUTH: r->truth_file = optarg; break;
    case 'h':
    case ALIGN_HELP: show_align_help(); exit(0);
    default: parse_long_option(c, &a->classic); break;
    }
}

// Reads the command line; options and the two files may come in any order
// ("--" ends the options).
void parse_align(int argc, char **argv, align_line *a) {
    std::vector<struct option> table = subcommand_options(ALIGN_OPTIONS, long_options);
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, ":o:m:t:a:h", table.data(), nullptr)) != -1) {
        if (c == '?' || c == ':') subcommand_bad_option(ALIGN, c, argv);
        parse_align_option(c, a);
    }
    for (int k = optind; k < argc; k++) a->files.push_back(argv[k]);
    if (a->files.size() < 2) subcommand_refuse(ALIGN, "needs a SOURCE and a TARGET network file");
    if (a->files.size() > 2) subcommand_refuse(ALIGN, "unexpected argument: %s", a->files[2]);
}

// The whole number of an option, at least `least`; anything else is refused.
int count_value(const char *option, const char *text, int least) {
    int v;
    if (!parse_int(text, &v) || v < least)
        subcommand_refuse(ALIGN, "invalid value for %s: \"%s\" (an integer >= %d expected)",
                          option, text, least);
    return v;
}

// The weight of the edge score against the node score, and the scale of the
// similarities, of an align run: the one place where align's own choices
// for similarity files are set, after the long options have been read (so
// that a --similarity-scale or -a given stands). A similarity file without
// them is scaled by the best value of each source vertex and weighed evenly
// against the edge score; a node file (-d) keeps the option-only line's.
void similarity_defaults(align_line *a) {
    tarvo_options *r = &a->classic.run;
    if (a->weight) {
        double alpha;
        if (!parse_real(a->weight, &alpha) || !(alpha >= 0.0 && alpha <= 1.0))
            subcommand_refuse(ALIGN, "invalid value for -a/--weight: \"%s\" (a number from 0 "
                                     "to 1 expected)", a->weight);
        if (!r->similarity_file && !r->node_file)
            subcommand_refuse(ALIGN, "-a/--weight needs --similarity");
        r->alpha = (float)alpha;
    } else if (r->similarity_file) {
        r->alpha = TARVO_ALIGN_SIMILARITY_ALPHA;
    }
    if (r->similarity_file && !a->classic.similarity_scale) r->similarity_scale = TARVO_ALIGN_SIMILARITY_SCALE;
}

// The seed and population size of a resumed run that was not given them:
// those of its checkpoint, which the resumed run must share.
void resume_settings(align_line *a, int *population) {
    tarvo_options *r = &a->classic.run;
    if (!r->resume_file) return;
    char value[64];
    if (!a->classic.seed && checkpoint_option(r->resume_file, "--seed", value, sizeof value) &&
        parse_uint64(value, &r->seed))
        r->seed_given = 1;
    int p;
    if (!a->threads && checkpoint_option(r->resume_file, "-p", value, sizeof value) &&
        parse_int(value, &p) && p > 0)
        *population = p;
}

// The settings of the run (those of tarvo_align_settings): the memetic mode
// from the constructive start, S3, threads for the processors this process
// may use, a population of tarvo_align_population(threads), and a clock of
// TARVO_ALIGN_SECONDS unless --generations is given.
void apply_defaults(align_line *a) {
    command_line *o = &a->classic;
    tarvo_options *r = &o->run;
    r->file_set = TARVO_FILES_ALIGN;
    r->local_search = 1;
    r->edge_measure = MEASURE_S3;
    if (o->measure && (r->edge_measure = measure_parse(o->measure)) < 0)
        subcommand_refuse(ALIGN, "unknown measure: %s (EC, ICS or S3)", o->measure);
    r->thread_count = a->threads ? count_value("-t/--threads", a->threads, 1) : usable_cpu_count();
    r->generations = a->generations ? count_value("--generations", a->generations, 0)
                                    : TARVO_ALIGN_OPEN_GENERATIONS;
    r->generations_open = !a->generations;
    check_long_options(o);
    similarity_defaults(a);
    if (!o->time_limit && !a->generations) r->time_limit = TARVO_ALIGN_SECONDS;
    int population = tarvo_align_population(r->thread_count);
    resume_settings(a, &population);
    r->population_size = population;
    r->elite_fraction = 0.5f;
    r->elite_count = tarvo_elite_count(population, r->elite_fraction);
    r->source_file = a->files[0];
    r->target_file = a->files[1];
    if (!r->output_prefix) {
        a->prefix = run_default_prefix(r->source_file, r->target_file);
        r->output_prefix = a->prefix.c_str();
    }
}

// The longest name the align file set adds to the prefix.
const size_t LONGEST_SUFFIX = strlen(".alignment.tsv");

// Draws a seed for a run given none and says it, so that the run can be
// repeated.
void draw_seed(tarvo_options *r) {
    if (r->seed_given) return;
    r->seed = tv_seed_draw();
    r->seed_given = 1;
    fprintf(stderr, "tarvo align: seed %llu (--seed %llu repeats the draws of this run)\n",
            (unsigned long long)r->seed, (unsigned long long)r->seed);
}

}  // namespace

int align_main(int argc, char **argv) {
    align_line a;
    parse_align(argc, argv, &a);
    apply_defaults(&a);
    tarvo_options *r = &a.classic.run;
    if (strlen(r->output_prefix) + LONGEST_SUFFIX > 255)
        subcommand_refuse(ALIGN, "output prefix too long (at most %d bytes): %s",
                          (int)(255 - LONGEST_SUFFIX), r->output_prefix);
    check_output_folder(r->output_prefix);
    draw_seed(r);
    r->argc = argc + 1;
    r->argv = argv - 1;
    output_check_inputs(r);
    stop_install();
    run_lock_take(r->output_prefix, r->force);
    result_stdout result;
    result.begin();
    run_summary summary;
    run_search(r, &summary);
    result.end();
    printf("%s\n", summary_report(&summary, r->output_prefix).c_str());
    if (fflush(stdout) != 0 || ferror(stdout)) {
        tv_error("Error writing standard output");
        exit(1);
    }
    if (int sig = run_stop_requested()) exit(128 + sig);
    return 0;
}
