// The score subcommand: reads the networks and the alignment, counts, and
// writes the figures as key<TAB>value lines or one JSON object.
#include "cli/score.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "align/pair_file.h"
#include "base/error.h"
#include "base/json_text.h"
#include "base/numbers.h"
#include "base/owner.h"
#include "cli/help.h"
#include "cli/subcommand.h"
#include "net/graph.h"
#include "net/graph_read.h"
#include "tarvo.h"

namespace {

// Turns a command line of three files and options into figures printed on standard output.
// parse_score fills a score_line or ends the program, and score_main then loads both networks and
// has score_alignment read the pairs and count. All loading and counting happens between
// result.begin() and result.end(), while descriptor 1 points at standard error. The figures wait
// in a vector until end() has restored it, so the real standard output receives nothing but the
// result.
const subcommand SCORE = {"score", "tarvo score SOURCE TARGET ALIGNMENT [options]"};

// The ids start at 1000, above every character code, so the switch in parse_score can't confuse a
// long option with the 'h', ':' or '?' that getopt_long also returns.
enum score_option_id {
    SCORE_SIMILARITY = 1000, SCORE_SIMILARITY_COLUMN, SCORE_TRUTH, SCORE_JSON, SCORE_HEADER,
    SCORE_HELP
};

const struct option SCORE_OPTIONS[] = {
    {"similarity", required_argument, nullptr, SCORE_SIMILARITY},
    {"similarity-column", required_argument, nullptr, SCORE_SIMILARITY_COLUMN},
    {"truth", required_argument, nullptr, SCORE_TRUTH},
    {"json", no_argument, nullptr, SCORE_JSON},
    {"header", no_argument, nullptr, SCORE_HEADER},
    {"help", no_argument, nullptr, SCORE_HELP},
    {nullptr, 0, nullptr, 0},
};

struct score_line {
    const char *files[3] = {nullptr, nullptr, nullptr};   // SOURCE TARGET ALIGNMENT
    const char *similarity = nullptr;
    int similarity_column = 3;
    const char *truth = nullptr;
    bool json = false;
    // Governs the alignment file alone; the truth file is read with PAIR_HEADER_AUTO whatever
    // --header says.
    int header = PAIR_HEADER_AUTO;
};

// With opterr 0 and the leading ':' in the option string, getopt_long prints nothing itself and
// returns ':' for a missing value, which leaves the wording to subcommand_bad_option.
void parse_score(int argc, char **argv, score_line *s) {
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, ":h", SCORE_OPTIONS, nullptr)) != -1) {
        switch (c) {
        case SCORE_SIMILARITY: s->similarity = optarg; break;
        case SCORE_SIMILARITY_COLUMN:
            if (!parse_int(optarg, &s->similarity_column) || s->similarity_column < 3)
                subcommand_refuse(SCORE, "invalid value for --similarity-column: \"%s\" (an "
                                         "integer >= 3 expected)", optarg);
            break;
        case SCORE_TRUTH: s->truth = optarg; break;
        case SCORE_JSON: s->json = true; break;
        case SCORE_HEADER: s->header = PAIR_HEADER_FIRST_LINE; break;
        case 'h':
        case SCORE_HELP: show_score_help(); exit(0);
        default: subcommand_bad_option(SCORE, c, argv);
        }
    }
    // What is left from optind on are the files. With four of them, given is 4 and argv[optind +
    // 3] names the first one too many.
    int given = argc - optind;
    if (given < 3) subcommand_refuse(SCORE, "needs SOURCE, TARGET and ALIGNMENT files");
    if (given > 3) subcommand_refuse(SCORE, "unexpected argument: %s", argv[optind + 3]);
    for (int k = 0; k < 3; k++) s->files[k] = argv[optind + k];
}

// The figures in their order; NaN is undefined.
struct figure {
    const char *key;
    double value;
    bool whole;        // a count
    bool optional;     // left out of the plain lines when undefined
};

// The order here is the order of output in both formats. Only node_correctness is optional.
std::vector<figure> figures(const tarvo_figures &f) {
    return {{"mapped", (double)f.mapped, true, false},
            {"source_vertices", (double)f.source_vertices, true, false},
            {"EC", f.ec, false, false},
            {"ICS", f.ics, false, false},
            {"S3", f.s3, false, false},
            {"LCCS_vertices", (double)f.lccs_vertices, true, false},
            {"LCCS_edges", (double)f.lccs_edges, true, false},
            {"node_score", f.node_score, false, false},
            {"node_correctness", f.node_correctness, false, true}};
}

// An undefined value comes back as the text "null", which write_figures compares against.
std::string figure_text(const figure &f) { return json_number(f.value, f.whole ? 0 : 6); }

void write_figures(const std::vector<figure> &list, bool json) {
    std::string text;
    for (const figure &f : list) {
        std::string value = figure_text(f);
        if (json) {
            // Empty text marks the first figure, which opens the object; the list must therefore
            // hold at least one.
            text += (text.empty() ? "{" : ", ") + json_string(f.key) + ": " + value;
        } else if (value != "null" || !f.optional) {
            // An undefined EC becomes "EC<TAB>NA", whereas an undefined node_correctness gets no
            // line. JSON keeps both as null.
            text += std::string(f.key) + "\t" + (value == "null" ? "NA" : value) + "\n";
        }
    }
    if (json) text += "}\n";
    fputs(text.c_str(), stdout);
}

// The measures of the alignment, counted with the networks loaded.
std::vector<figure> score_alignment(const score_line &s, const graph *source, const graph *target) {
    int n = source->vertex_count;
    // At least one element each, so that data() is a valid pointer even for a source network
    // without vertices.
    std::vector<int> image((size_t)(n > 0 ? n : 1)), truth((size_t)(n > 0 ? n : 1));
    pair_file_read(s.files[2], "alignment file", source, target, s.header, image.data());
    if (s.truth)
        pair_file_read(s.truth, "truth file", source, target, PAIR_HEADER_AUTO, truth.data());
    return figures(tarvo_score(source, target, image.data(), s.truth ? truth.data() : nullptr,
                               s.similarity, s.similarity_column));
}

}  // namespace

int score_main(int argc, char **argv) {
    score_line s;
    parse_score(argc, argv, &s);
    result_stdout result;
    result.begin();
    // Declared outside the block because the figures must outlive the networks, which their owners
    // delete at its closing brace.
    std::vector<figure> list;
    {
        tv_owned<graph, graph_delete> source(graph_read(s.files[0]));
        tv_owned<graph, graph_delete> target(graph_read(s.files[1]));
        list = score_alignment(s, source.get(), target.get());
    }
    result.end();
    write_figures(list, s.json);
    // Buffered output may fail only when flushed, for example on a full disk; without this test a
    // truncated result would still exit with 0.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        tv_error("Error writing standard output");
        exit(1);
    }
    return 0;
}
