// Entry point: reads and checks the command line, then runs one search.
#include "tarvo.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "genetic.h"
#include "utils.h"

void tv_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

void tv_quit(int status) {
    exit(status);
}

void show_help(void) {
    static const char *const lines[] = {
        "Usage: tarvo [options]\n",
        "Where options are:",
        "  -G <value>",
        "\tsource network",
        "  -H <value>",
        "\ttarget network",
        "  -i <value>",
        "\tinitial population (default: random)",
        "  -o <value>",
        "\toutput file",
        "  -m <value>",
        "\toptimizing measure, edge",
        "  -d <file name>",
        "\tnode comparison data file",
        "  -a <value>",
        "\tedge to node score weight (default: 1.0)",
        "  -p <value>",
        "\tpopulation size",
        "  -e <value>",
        "\tpercentage elite members (default: 0.5)",
        "  -n <value>",
        "\tnumber of generations",
        "  -f <value>",
        "\tfrequency of output (default: 1)",
        "  -t <value>",
        "\tnumber of threads to use",
        "  -h",
        "\tshow this help text",
    };
    for (const char *line : lines) printf("%s\n", line);
}

#ifndef TARVO_NO_MAIN

// The values of the command line, with their defaults.
struct options {
    const char *source = nullptr;
    const char *target = nullptr;
    const char *initial_population = nullptr;
    const char *output = nullptr;
    const char *measure = nullptr;
    const char *node_file = nullptr;
    float alpha = 1.0f;
    int alpha_given = 0;
    int population_size = -1;
    float elite_fraction = 0.5f;
    int generations = -1;
    int frequency = 0;
    int threads = 1;
};

// Reads the options; the last instance of an option wins. -h ends at once.
static void parse_options(int argc, char **argv, options *o) {
    int c;
    while ((c = getopt(argc, argv, "G:H:i:o:m:d:a:p:e:n:f:t:h")) != -1) {
        switch (c) {
        case 'G': o->source = optarg; break;
        case 'H': o->target = optarg; break;
        case 'i': o->initial_population = optarg; break;
        case 'o': o->output = optarg; break;
        case 'm': o->measure = optarg; break;
        case 'd': o->node_file = optarg; break;
        case 'a': o->alpha = (float)strtod(optarg, nullptr); o->alpha_given = 1; break;
        case 'p': o->population_size = (int)strtol(optarg, nullptr, 10); break;
        case 'e': o->elite_fraction = (float)strtod(optarg, nullptr); break;
        case 'n': o->generations = (int)strtol(optarg, nullptr, 10); break;
        case 'f': o->frequency = (int)strtol(optarg, nullptr, 10); break;
        case 't': o->threads = (int)strtol(optarg, nullptr, 10); break;
        case 'h': show_help(); tv_quit(1);
        default: break;   // getopt has reported it; read on
        }
    }
}

static void refuse(const char *message) {
    fputs(message, stderr);
    tv_quit(1);
}

// The longest suffix a run appends to the output prefix: the final
// alignment's, or with snapshots "_<measure>_<size>_<generations>_<g>.txt".
static size_t longest_output_suffix(const options *o, const char *label) {
    size_t longest = strlen("_final_alignment.txt");
    if (o->frequency != 0) {
        char suffix[128];
        int n = snprintf(suffix, sizeof suffix, "_%s_%d_%d_%d.txt", label, o->population_size,
                         o->generations, o->generations);
        if ((size_t)n > longest) longest = (size_t)n;
    }
    return longest;
}

// Applies the checks in their fixed order; returns the edge measure.
static int check_options(const options *o) {
    if (!o->source) refuse("Network 1 undefined.\n");
    if (!o->target) refuse("Network 2 undefined.\n");
    if (!o->output) refuse("Output file name undefined.\n");
    if (!o->measure) refuse("Optimizing measure undefined.\n");
    int measure = -1;
    if (strcmp(o->measure, "EC") == 0) measure = 0;
    else if (strcmp(o->measure, "ICS") == 0) measure = 1;
    else if (strcmp(o->measure, "S3") == 0) measure = 2;
    if (measure < 0) {
        fputs("Unknown measure: ", stderr);
        fputs(o->measure, stderr);
        refuse("\n");
    }
    if (!(o->alpha >= 0.0f && o->alpha <= 1.0f))
        refuse("edge-node weight value, alpha, needs to be between 0 and 1\n");
    if (o->alpha_given && !o->node_file)
        refuse("Node comparison data file needs to be specified using the -d option\n");
    if (o->population_size <= 0) refuse("Population size must be specified as a positive integer.\n");
    if (o->generations < 0) refuse("Number of generations must be specified a nonnegative integer.\n");
    if (!(o->elite_fraction >= 0.0f && o->elite_fraction <= 1.0f))
        refuse("The ratio of elite members must be a real number between 0 and 1.\n");
    if (o->frequency < 0 || o->frequency > o->generations)
        refuse("Frequency of output must be a non-negative integer no more than the number of generations.\n");
    if (o->frequency != 0 && o->generations % o->frequency != 0)
        printf("You probably want the frequency of output to divide the number of generations.\n");
    if (o->threads <= 0) refuse("Number of threads must be a positive integer.\n");
    return measure;
}

// The population size times the elite fraction in single precision,
// truncated. Rounding to float can lift the product above the population
// size for sizes beyond 2^24 (and above INT_MAX near it, where the
// conversion would be undefined), so it is capped at the size.
static int elite_count_of(int population_size, float fraction) {
    float product = (float)population_size * fraction;
    if (product >= 2147483648.0f) return population_size;
    int elite = (int)product;
    return elite > population_size ? population_size : elite;
}

int main(int argc, char **argv) {
    if (argc == 1) {
        show_help();
        tv_quit(1);
    }
    options o;
    parse_options(argc, argv, &o);
    int measure = check_options(&o);
    static const char *const labels[] = {"EC", "ICS", "S3"};
    // Every output file name is composed in a 256-byte buffer; refuse a
    // prefix that cannot fit before anything is read or written.
    if (strlen(o.output) + longest_output_suffix(&o, labels[measure]) > 255) {
        tv_error("Output file prefix too long (at most %d bytes with its suffixes): %s",
                 (int)(255 - longest_output_suffix(&o, labels[measure])), o.output);
        tv_quit(1);
    }
    int elite_count = elite_count_of(o.population_size, o.elite_fraction);
    run_simulation(o.source, o.target, o.initial_population, o.output, measure,
                   o.population_size, elite_count, o.generations, o.frequency, o.alpha,
                   o.node_file, o.threads);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        tv_error("Error writing standard output");
        tv_quit(1);
    }
    return 0;
}

#endif
