// The help texts: the short one of -h and the option table that --help and
// the manual page are made from.
#include "cli/help.h"

#include <cstdio>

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

const option_doc option_docs[] = {
    {"-G", "FILE", "source network (\"Network 1\"): .gw LEDA, .sif SIF, else an edge list",
     nullptr},
    {"-H", "FILE", "target network (\"Network 2\"), with at least as many vertices", nullptr},
    {"-o", "PREFIX", "output file prefix; its folder must exist and be writable", nullptr},
    {"-m", "EC|ICS|S3", "edge-conservation measure to optimise", nullptr},
    {"-p", "N", "population size (positive integer)", nullptr},
    {"-n", "N", "number of generations (non-negative integer)", nullptr},
    {"-i", "FILE", "initial population: a list of alignment files, one per line", "random"},
    {"-d", "FILE", "node comparison file: .csv name/name/value lines, else a dense matrix",
     "none"},
    {"-a", "REAL", "weight of the edge score against the node score, in [0, 1]; needs -d or "
                   "--similarity", "1.0"},
    {"-e", "REAL", "fraction of elite members kept each generation, in [0, 1]", "0.5"},
    {"-f", "N", "number of snapshots during the run, at most -n", "0"},
    {"-t", "N", "number of worker threads", "1"},
    {"-h", nullptr, "show the short help text", nullptr},
    {"--local-search", nullptr, "improve every new member by a local search (memetic mode)",
     "off"},
    {"--local-search-moves", "N", "moves tried per member and generation by the local search",
     "10 x (source vertices + source edges) + 100 x (target vertices - source vertices)"},
    {"--time-limit", "SECONDS", "end after the generation in which this much wall time has "
                                "passed; -n stays the upper bound", "none"},
    {"--init", "random|greedy", "how members without an -i file start: random maps, or a "
                                "randomised seed-and-extend", "greedy with --local-search, "
                                                              "else random"},
    {"--seed", "N", "seed of every random draw; the same seed repeats the run exactly",
     "from the clock and the process id"},
    {"--progress", nullptr, "write plain progress lines to standard error", "a self-overwriting "
                                                                            "line on a terminal"},
    {"--quiet", nullptr, "write no progress", nullptr},
    {"--checkpoint-every", "SECONDS", "write P_checkpoint after a generation when this much time "
                                      "has passed since the last one, and when the run stops "
                                      "early (0: never)", "every 10 minutes"},
    {"--resume", "FILE", "continue the run saved in a checkpoint file, with the same options",
     nullptr},
    {"--force", nullptr, "take over an output prefix locked by another run", nullptr},
    {"--similarity", "FILE", "sparse node similarity: name/name/value lines, missing pairs 0; "
                             "instead of -d", "none"},
    {"--similarity-column", "K", "field of --similarity lines that holds the value", "3"},
    {"--similarity-scale", "max|none", "divide every similarity by the largest (max)", "none"},
    {"--header", nullptr, "the first line of each SIF, edge-list and name/name/value similarity "
                          "file that is not blank or a comment is a header: skip it", nullptr},
    {"--help", nullptr, "show this help text", nullptr},
    {"--version", nullptr, "show the program's version", nullptr},
    {"--man", nullptr, "write this manual page, tarvo(1), to standard output", nullptr},
};

const size_t option_doc_count = sizeof option_docs / sizeof option_docs[0];

// Writes every option, short and long, with its argument and default.
void show_long_help(void) {
    printf("Usage: tarvo -G FILE -H FILE -o PREFIX -m EC|ICS|S3 -p N -n N [options]\n\n");
    for (const option_doc &d : option_docs) {
        if (d.argument) printf("  %s %s\n", d.name, d.argument);
        else printf("  %s\n", d.name);
        printf("\t%s", d.text);
        if (d.default_value) printf(" (default: %s)", d.default_value);
        printf("\n");
    }
}
