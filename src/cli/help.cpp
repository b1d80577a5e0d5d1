// The help texts: the short one of -h and the option table that --help and
// the manual page are made from.
#include "cli/help.h"

#include <cstdio>
#include <cstring>

// Holds the help of the command line as tables of option name, argument, description and default,
// and prints it to standard output. One row printer gives the long help, the align help and the
// score help the same layout, while the short help has its own fixed lines. The align help joins
// two tables: its own rows first, then the long options of the option-only line that a name filter
// lets through. Each subcommand's usage, prose and option table are also gathered in one array for
// the manual page. The functions here only print and return; ending the program is left to the
// caller.
void show_help(void) {
    // Each option takes two entries, its syntax and then a description that starts with a tab.
    // These lines share nothing with option_docs, so a change made there does not reach the short
    // help.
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
    // Every entry gets a line feed here, so the usage entry, which already ends in one, is
    // followed by a blank line.
    for (const char *line : lines) printf("%s\n", line);
}

// The fields of a row are name, argument, text and default; a null argument marks an option
// without a value, and a null default prints none. Neighbouring string literals join into one
// field, as in the default of --init, "greedy with --local-search, else random", so a comma lost
// between two fields would merge them and shift the rest. Rows are printed in this order. They
// only document: adding one does not make the parser accept the option, and the defaults are plain
// text that must be edited along with the code that sets them.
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
    {"--similarity-scale", "none|max|source",
     "divide every similarity by the largest (max) or by the largest of its source vertex (source)",
     "none"},
    {"--header", nullptr, "the first line of each SIF, edge-list and name/name/value similarity "
                          "file that is not blank or a comment is a header: skip it", nullptr},
    {"--help", nullptr, "show this help text", nullptr},
    {"--version", nullptr, "show the program's version", nullptr},
    {"--man", nullptr, "write this manual page, tarvo(1), to standard output", nullptr},
};

// Taken from the array itself, so rows can be added or removed without touching a number. It has
// to be computed where the initialiser is visible, because sizeof cannot be applied to an array
// declared without its bound.
const size_t option_doc_count = sizeof option_docs / sizeof option_docs[0];

// Prints one row as an indented name line and a tabbed text line. The -e row gives "  -e REAL",
// then "fraction of elite members kept each generation, in [0, 1] (default: 0.5)"; the -h row,
// with neither argument nor default, gives just its name and its text.
static void option_doc_print(const option_doc &d) {
    // The null test must come first, as passing a null pointer to %s is undefined.
    if (d.argument) printf("  %s %s\n", d.name, d.argument);
    else printf("  %s\n", d.name);
    // The text goes through %s and is not itself the format, so a row may contain a percent sign.
    printf("\t%s", d.text);
    if (d.default_value) printf(" (default: %s)", d.default_value);
    printf("\n");
}

// Writes every option, short and long, with its argument and default.
void show_long_help(void) {
    // These usage lines are format strings, so a percent sign added to one would have to be
    // doubled.
    printf("Usage: tarvo -G FILE -H FILE -o PREFIX -m EC|ICS|S3 -p N -n N [options]\n");
    printf("       tarvo align SOURCE TARGET [options]   (tarvo align --help)\n");
    printf("       tarvo score SOURCE TARGET ALIGNMENT [options]   (tarvo score --help)\n\n");
    for (const option_doc &d : option_docs) option_doc_print(d);
}

// A separate table is needed because align gives some shared names other defaults: --time-limit is
// "none" in option_docs but 60 seconds here unless --generations is given. The values follow
// apply_defaults and similarity_defaults in cli/align.cpp and have to be changed together with
// them. A name such as "-o, --output" is display text that joins the short and the long form.
const option_doc align_option_docs[] = {
    {"-o, --output", "PREFIX", "prefix of the files written: PREFIX.alignment.tsv, "
                               "PREFIX.summary.tsv, PREFIX.conserved.sif, PREFIX.run.txt",
     "SOURCE_to_TARGET (the file names without folder and extensions)"},
    {"-m, --measure", "EC|ICS|S3", "edge-conservation measure to optimise", "S3"},
    {"--time-limit", "SECONDS", "wall time of the search; the run ends after the generation in "
                                "which it passes", "60, none with --generations"},
    {"--generations", "N", "run N generations, without a clock unless --time-limit is given "
                           "too: with --seed the files repeat exactly", "as many as the time "
                                                                        "allows"},
    {"-t, --threads", "N", "worker threads; the population is twice as many members (at least "
                           "16)", "the processors this process may use"},
    {"--seed", "N", "seed of every random draw", "drawn, shown on standard error and recorded "
                                                 "in the summary and PREFIX.run.txt"},
    {"--similarity", "FILE", "node similarity: name/name/value lines, missing pairs 0; each "
                             "value divided by the best of its source vertex (--similarity-scale "
                             "source) unless --similarity-scale is given", "none"},
    {"-a, --weight", "REAL", "weight of the edge score against the node score, in [0, 1]; needs "
                             "--similarity", "0.5 with --similarity, else 1.0"},
    {"--truth", "FILE", "true pairs (two columns) for the summary's node correctness",
     "shared vertex names"},
    {"--json", nullptr, "also write the summary as one JSON object, PREFIX.summary.json", nullptr},
    {"--resume", "FILE", "continue the run stopped with the checkpoint PREFIX.checkpoint", nullptr},
    {"-h, --help", nullptr, "show this help text", nullptr},
};
const size_t align_option_doc_count = sizeof align_option_docs / sizeof align_option_docs[0];

// Kept apart from option_docs because a shared name can mean something else here: --header speaks
// of the first line of ALIGNMENT, not of the network and similarity files.
const option_doc score_option_docs[] = {
    {"--similarity", "FILE", "node similarity file: node_score is the mean similarity of the "
                             "aligned pairs", "none: node_score NA"},
    {"--similarity-column", "K", "field of --similarity lines that holds the value", "3"},
    {"--truth", "FILE", "true pairs (two columns) that node_correctness is counted against",
     "shared vertex names; left out when the networks share none"},
    {"--json", nullptr, "write one JSON object instead of key<TAB>value lines", nullptr},
    {"--header", nullptr, "the first line of ALIGNMENT is a header (else it is one when its two "
                          "names are not a source and a target vertex)", nullptr},
    {"-h, --help", nullptr, "show this help text", nullptr},
};
const size_t score_option_doc_count = sizeof score_option_docs / sizeof score_option_docs[0];

// An entry holds the usage after the program's name, the prose, the option table and its length;
// the length travels along because the table is stored as a pointer, which does not know it. The
// prose repeats facts found elsewhere, so a new time limit, for example, must be written both here
// and in the --time-limit row of align_option_docs.
const man_subcommand man_subcommands[] = {
    {"align SOURCE TARGET [-o PREFIX] [options]",
     "aligns SOURCE to TARGET by the memetic search (--local-search from the constructed start) "
     "on every processor the process may use, for 60 seconds unless told otherwise, optimising "
     "S3, and writes PREFIX.alignment.tsv (one source<TAB>target line per source vertex, no "
     "header), PREFIX.summary.tsv (a header line and one line of figures: source target "
     "measure S3 EC ICS LCCS_vertices LCCS_edges node_score node_correctness seed threads "
     "generations seconds peak_memory_kib version; NA where a figure is undefined), with --json "
     "also PREFIX.summary.json, PREFIX.conserved.sif and the run record PREFIX.run.txt. "
     "PREFIX.checkpoint exists only while the run lives or after it was stopped by a signal; "
     "--resume PREFIX.checkpoint continues it. A run without --seed draws one, shows it on "
     "standard error and records it; --seed S --generations N repeats the alignment exactly. "
     "Standard output gets one result line; an unknown option or a stray argument is refused "
     "with status 1. Every long option of the option-only command line works here too.",
     align_option_docs, sizeof align_option_docs / sizeof align_option_docs[0]},
    {"score SOURCE TARGET ALIGNMENT [options]",
     "scores a two-column alignment of SOURCE to TARGET made by any program (blank or tab "
     "separated, # comments, an optional header line, source vertices may be left out) and "
     "writes key<TAB>value lines: mapped, source_vertices, EC, ICS, S3 (the edges of source "
     "vertices left out count as not conserved), LCCS_vertices and LCCS_edges (the largest "
     "connected component of the conserved subgraph), node_score (the mean similarity of the "
     "aligned pairs, NA without --similarity) and node_correctness (against --truth, or the "
     "shared vertex names; left out when neither gives a pair). A map that is not one-to-one or "
     "names an unknown vertex is refused with its line number.",
     score_option_docs, sizeof score_option_docs / sizeof score_option_docs[0]},
};
const size_t man_subcommand_count = sizeof man_subcommands / sizeof man_subcommands[0];

// Whether the option-only line's option is one that align shows in its own
// table (or one that does not apply to align).
static bool align_shows(const char *name) {
    // Only long names that occur in option_docs need an entry. The first five have a row in
    // align's own table and would otherwise be listed twice; --local-search is left out because
    // apply_defaults always turns it on for align.
    static const char *const own[] = {"--time-limit", "--seed", "--similarity", "--resume",
                                      "--help", "--local-search"};
    // Whole names are compared, so --similarity hides neither --similarity-column nor
    // --similarity-scale, and --local-search leaves --local-search-moves listed; a prefix test
    // would drop them.
    for (const char *o : own)
        if (strcmp(o, name) == 0) return true;
    // A long option newly added to option_docs ends here, so the align help lists it unless its
    // name is added above.
    return false;
}

// parse_align_option calls this as soon as it meets -h or --help and then exits with status 0, so
// the help needs no SOURCE or TARGET on the line.
void show_align_help(void) {
    // The whole text is one literal used as the format, with no arguments, so it must stay free of
    // single percent signs.
    printf("Usage: tarvo align SOURCE TARGET [-o PREFIX] [options]\n\n"
           "Aligns the network SOURCE to the network TARGET (at least as many vertices) by the\n"
           "memetic search (simulated annealing on a genetic population, from a constructed\n"
           "start) and writes PREFIX.alignment.tsv (source<TAB>target), PREFIX.summary.tsv\n"
           "(a header and one line of figures), PREFIX.conserved.sif and PREFIX.run.txt.\n"
           "The result line goes to standard output, progress to standard error.\n\n"
           "Examples:\n"
           "  tarvo align examples/network1.txt examples/network2.txt\n"
           "  tarvo align g.txt h.txt -o run1 --similarity sim.txt --time-limit 600 --json\n\n"
           "Options:\n");
    for (const option_doc &d : align_option_docs) option_doc_print(d);
    printf("\nThe other long options of tarvo --help work here too:\n");
    // Two conditions select a row. The name must begin with "--", which drops -G, -p and the other
    // short options, since align takes only the short ones in its own table; and align_shows must
    // not claim it. So --quiet is printed, while -d and --seed are not.
    for (const option_doc &d : option_docs)
        if (strncmp(d.name, "--", 2) == 0 && !align_shows(d.name)) option_doc_print(d);
}

// Unlike the align help, this lists just its own table and offers none of the other long options.
void show_score_help(void) {
    printf("Usage: tarvo score SOURCE TARGET ALIGNMENT [options]\n\n"
           "Scores a two-column alignment of SOURCE to TARGET, whichever program made it (blank\n"
           "or tab separated, # comments, an optional header, source vertices may be left out).\n"
           "Writes key<TAB>value lines: mapped source_vertices EC ICS S3 LCCS_vertices\n"
           "LCCS_edges node_score, and node_correctness when it is defined. LCCS is the largest\n"
           "connected component of the conserved subgraph. A map that is not one-to-one or\n"
           "names an unknown vertex is refused with its line number.\n\n"
           "Example:\n"
           "  tarvo score g.txt h.txt g_to_h.alignment.tsv --json\n\n"
           "Options:\n");
    // Uses the same array that man_subcommands points to, so an edited row changes this help and
    // the manual page's data together.
    for (const option_doc &d : score_option_docs) option_doc_print(d);
}
