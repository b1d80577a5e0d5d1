// Tests of the library's public header: networks made in memory, the
// in-process search against the program's result, and the example program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "align/alignment.h"
#include "net/graph.h"
#include "perm/permutation.h"
#include "run/run.h"
#include "score/measure.h"
#include "score/similarity_scale.h"
#include "run/options.h"
#include "tarvo.h"
#include "test_support.h"

namespace {

// An alignment file's text: what alignment_write puts into a file.
std::string alignment_text(const alignment *a, const TempDir &dir) {
    // The name must differ from the files a run leaves in the same directory, since the tests read
    // both. Each call overwrites the previous text, so the string returned is the lasting copy.
    std::string path = dir.file("written.txt");
    alignment_write(a, path.c_str());
    return read_file(path);
}

// Gives a value six decimals, so that it can be compared as text with a number taken from the
// program's output: 0.5f becomes "0.500000". Two floats that differ only beyond the sixth decimal
// count as equal. The longest finite float takes 47 characters in this form, so 64 are enough.
std::string fixed(float value) {
    char text[64];
    snprintf(text, sizeof text, "%f", (double)value);
    return text;
}

// A seeded search in-process gives the program's final alignment and
// statistics for the same options: the library and the program run one
// search.
TEST(Library, SeededAlignmentIsTheProgramsResult) {
    const std::string ex = TARVO_EXAMPLES;
    struct Case {
        const char *name;
        // These arguments and the setter below describe the same search twice, once for the
        // program and once for the library. A change to one needs the same change in the other, or
        // the results part.
        std::vector<std::string> args;   // -G, -H and -o are added
        void (*set)(tarvo_settings *o);
    };
    const std::vector<Case> cases = {
        {"S3, one thread", {"-m", "S3", "-p", "30", "-n", "12", "--seed", "5"},
         [](tarvo_settings *o) {
             // The measure and the thread count are left alone here, so this case also depends on
             // the defaults of tarvo_settings agreeing with "-m S3" and with a command line that
             // has no -t.
             o->population_size = 30;
             o->generations = 12;
             o->seed = 5;
         }},
        {"EC with node scores on three threads",
         {"-m", "EC", "-p", "24", "-n", "8", "-e", "0.25", "-t", "3", "-d",
          TARVO_EXAMPLES "/similarity.txt", "-a", "0.4", "--seed", "11"},
         [](tarvo_settings *o) {
             o->edge_measure = MEASURE_EC;
             o->population_size = 24;
             o->generations = 8;
             // The option -e takes a share of the population, the settings take a number of
             // members. The helper does the conversion and needs the same population size as the
             // case, here 24.
             o->elite_count = tarvo_elite_count(24, 0.25f);
             o->thread_count = 3;
             o->node_file = TARVO_EXAMPLES "/similarity.txt";
             o->alpha = 0.4f;
             o->seed = 11;
         }},
        {"S3 with sparse similarity, scaled",
         {"-m", "S3", "-p", "16", "-n", "6", "-t", "2", "--similarity",
          TARVO_EXAMPLES "/similarity_pairs.txt", "--similarity-scale", "max", "-a", "0.5",
          "--seed", "9"},
         [](tarvo_settings *o) {
             o->population_size = 16;
             o->generations = 6;
             o->thread_count = 2;
             o->similarity_file = TARVO_EXAMPLES "/similarity_pairs.txt";
             o->similarity_scale = TARVO_SIMILARITY_SCALE_MAX;
             o->alpha = 0.5f;
             o->seed = 9;
         }},
        {"ICS, no generation", {"-m", "ICS", "-p", "10", "-n", "0", "--seed", "2"},
         [](tarvo_settings *o) {
             o->edge_measure = MEASURE_ICS;
             o->population_size = 10;
             // With no generation to run, the result can come only from the initial population, so
             // this case compares how both sides build and score it.
             o->generations = 0;
             o->seed = 2;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"-G", ex + "/network1.gw", "-H", ex + "/network2.gw",
                                         "-o", dir.file("run"), "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = run_tarvo(args);
        // An assertion that fails here leaves the whole test, not just this case, so the cases
        // after it do not run. Without a finished run there are no output files to compare.
        ASSERT_EQ(run.status, 0) << run.err;

        tarvo_settings o;
        c.set(&o);
        // Every case passes --seed to the program, so the flag is set here once for all the
        // setters.
        o.seed_given = 1;
        // Only the second case sets a count. For the others a fresh tarvo_settings must hold zero
        // here, and they get the share 0.5 of their own population, to match a command line
        // without -e.
        if (!o.elite_count) o.elite_count = tarvo_elite_count(o.population_size, 0.5f);
        ::testing::internal::CaptureStdout();
        graph *source = graph_read((ex + "/network1.gw").c_str());
        graph *target = graph_read((ex + "/network2.gw").c_str());
        // gtest allows one capture of standard output at a time, so this one has to end before the
        // search starts its own. Splitting them also keeps the loading lines apart from what the
        // search prints.
        std::string loaded = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, "Graph " + ex + "/network1.gw read. 1000 vertices, 2825 edges.\n"
                          "Graph " + ex + "/network2.gw read. 1050 vertices, 3107 edges.\n");
        ::testing::internal::CaptureStdout();
        tarvo_result *r = tarvo_align(source, target, &o);
        std::string searched = ::testing::internal::GetCapturedStdout();
        // What the program writes between loading and its first statistics.
        size_t loading_end = run.out.find("Graph " + ex + "/network2.gw read.");
        // Moves from the start of the second loading line to the character after its newline,
        // which is where the program's search output begins.
        loading_end = run.out.find('\n', loading_end) + 1;
        // Only as many characters as the library printed are compared, because the program goes on
        // to write its statistics in the same stream.
        EXPECT_EQ(searched, run.out.substr(loading_end, searched.size()));

        // The prefix given with -o was "run" in this directory, which makes this the program's own
        // alignment file. The comparison is byte for byte.
        EXPECT_EQ(alignment_text(r->best, dir), read_file(dir.file("run_final_alignment.txt")));
        // The keys are the labels under which final_value looks up the numbers in the program's
        // output, so they have to be spelled as the program prints them.
        const std::map<std::string, float> values = {
            {"score", r->best->score},   {"node_score", r->best->node_score},
            {"EC_score", r->ec},         {"ICS_score", r->ics},
            {"S3_score", r->s3},         {"node_correctness", r->node_correctness}};
        for (const auto &v : values)
            EXPECT_EQ(fixed(v.second), final_value(run.out, v.first)) << v.first;
        EXPECT_EQ(r->generations, o.generations);
        tarvo_result_delete(r);
        graph_delete(source);
        graph_delete(target);
    }
}

// graph_create makes the network a LEDA file of the same vertices and
// edges loads: the same numbers, the same name order, the same edges with
// repeats merged (in either orientation) and loops kept.
TEST(Library, NetworkMadeInMemoryIsTheOneAFileGives) {
    // The names are deliberately out of alphabetical order. With sorted names, the order by number
    // and the order by name would be the same and a mix-up of the two arrays would go unnoticed.
    const char *names[] = {"b", "a", "d", "c", "e"};
    // A flat list in which edge k joins ends[2k] and ends[2k + 1], counted from 0. The 14 numbers
    // make seven edges, among them the loop (3, 3).
    const int ends[] = {0, 1, 1, 2, 2, 1, 3, 3, 4, 0, 0, 1, 2, 4};
    const int m = (int)(sizeof ends / sizeof ends[0]) / 2;
    std::string leda = "LEDA.GRAPH\nstring\nshort\n-2\n5\n";
    for (const char *name : names) leda += std::string("|{") + name + "}|\n";
    leda += std::to_string(m) + "\n";
    // The file counts vertices from 1 and the array from 0, hence the added one: edge (0, 1) is
    // written as "1 2 0 |{}|".
    for (int k = 0; k < m; k++)
        leda += std::to_string(ends[2 * k] + 1) + " " + std::to_string(ends[2 * k + 1] + 1) +
                " 0 |{}|\n";
    TempDir dir;
    write_file(dir.file("g.gw"), leda);
    ::testing::internal::CaptureStdout();
    graph *read = graph_read(dir.file("g.gw").c_str());
    ::testing::internal::GetCapturedStdout();
    graph *made = graph_create(5, names, m, ends);
    // The counts are asserted, not just expected, because the loop below indexes both networks by
    // the count of one.
    ASSERT_EQ(made->vertex_count, read->vertex_count);
    for (int i = 0; i < made->vertex_count; i++) {
        EXPECT_STREQ(made->vertices_by_number[i]->name, read->vertices_by_number[i]->name);
        EXPECT_STREQ(made->vertices_by_name[i]->name, read->vertices_by_name[i]->name);
        EXPECT_EQ(made->vertices_by_name[i]->number, read->vertices_by_name[i]->number);
    }
    ASSERT_EQ(made->edge_count, read->edge_count);
    EXPECT_EQ(made->edge_count, 5);   // (0, 1) twice, (1, 2) in both orientations
    // Edges are compared by position and by end, so both ways of making a network must agree on
    // the order of the edges and on which end is u, not only on the set of edges.
    for (int k = 0; k < made->edge_count; k++) {
        EXPECT_EQ(made->edges[k]->u, read->edges[k]->u);
        EXPECT_EQ(made->edges[k]->v, read->edges[k]->v);
    }
    graph_delete(made);
    graph_delete(read);
}

// Each call breaks one rule and has to fail with a message that names the offending item. Vertices
// and edges are counted from 0 in these messages, as they are in the arrays passed in.
TEST(Library, NetworkMadeInMemoryRefusesWhatNoFileCouldHold) {
    // In this style gtest runs the statement of a death test in a newly started copy of the test
    // program instead of in a plain fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The repeated "x" is at index 2, so only the call that passes a count of 3 reaches it. The
    // calls with a count of 2 see two different names.
    const char *names[] = {"x", "y", "x"};
    const char *unnamed[] = {"x", nullptr};
    const int loop[] = {0, 0};
    const int outside[] = {0, 2};
    EXPECT_FAILURE(graph_create(3, names, 1, loop), "^Vertex name given twice: x\n$");
    EXPECT_FAILURE(graph_create(2, unnamed, 0, loop), "^Vertex 1 has no name\n$");
    // With two vertices the valid numbers are 0 and 1, so 2 is the first one out of range. The
    // parentheses are escaped because the expected message is a regular expression.
    EXPECT_FAILURE(graph_create(2, names, 1, outside), "^Edge 0 names no vertex of the 2: \\(0, 2\\)\n$");
    EXPECT_FAILURE(graph_create(-1, names, 0, loop), "^Network with a negative count: -1 vertices, 0 edges\n$");
}

// Two networks made in memory: the result is an injective map whose counts
// are those of its pairs, recounted from the edges alone, and it outlives
// the search that found it.
TEST(Library, AlignsNetworksMadeInMemory) {
    const Edges source_edges = ring(12, {{0, 6}, {2, 9}}, "v");
    const Edges target_edges = ring(15, {{0, 6}, {2, 9}, {3, 13}, {11, 14}}, "v");
    // Turns edges given by name into a network whose vertex i is called "v" followed by i. The
    // name list must come in empty, since names are appended while the numbers count from 0.
    auto make = [](const Edges &edges, int n, std::vector<std::string> *names) {
        std::map<std::string, int> number;
        for (int i = 0; i < n; i++) {
            names->push_back("v" + std::to_string(i));
            number[names->back()] = i;
        }
        // The pointers are collected only after all the names are in place. Taken inside the loop
        // above, they could dangle as soon as the vector grew and moved its strings.
        std::vector<const char *> pointers;
        for (const std::string &name : *names) pointers.push_back(name.c_str());
        std::vector<int> ends;
        for (const auto &e : edges) {
            // at() throws for a name that is not among the n vertices, where operator[] would
            // quietly add it as number 0 and so give a wrong edge.
            ends.push_back(number.at(e.first));
            ends.push_back(number.at(e.second));
        }
        return graph_create(n, pointers.data(), (int)edges.size(), ends.data());
    };
    // The lists are kept out here so that the strings behind the name pointers live longer than
    // both networks.
    std::vector<std::string> source_names, target_names;
    graph *source = make(source_edges, 12, &source_names);
    graph *target = make(target_edges, 15, &target_names);
    tarvo_settings o;
    o.population_size = 20;
    o.generations = 15;
    o.elite_count = tarvo_elite_count(20, 0.5f);
    o.thread_count = 2;
    o.seed_given = 1;
    o.seed = 3;
    tarvo_result *r = tarvo_align(source, target, &o);
    EXPECT_EQ(r->generations, 15);
    std::map<std::string, std::string> pairs;
    std::vector<bool> used(15, false);
    // The map has one value for each of the 15 target vertices, although the source has only 12.
    // All 15 are checked for range and repeats, which makes the map a permutation of 0 to 14. Only
    // the first 12 positions belong to source vertices and go into the pairs.
    for (int i = 0; i < 15; i++) {
        int x = r->best->map->values[i];
        // The range has to be asserted before x is used as an index into the flags and the
        // target's vertices.
        ASSERT_TRUE(x >= 0 && x < 15);
        EXPECT_FALSE(used[(size_t)x]) << x;
        used[(size_t)x] = true;
        if (i < 12)
            pairs[source->vertices_by_number[i]->name] = target->vertices_by_number[x]->name;
    }
    // The recount sees only names and edge lists, not the networks or the counts kept by the
    // search, so an error in those cannot hide in the expected values.
    Recount want = recount(source_edges, target_edges, pairs);
    EXPECT_EQ(r->best->conserved_edges, want.conserved);
    EXPECT_EQ(r->best->induced_edges, want.induced);
    EXPECT_EQ(r->best->union_edges, want.union_edges);
    EXPECT_FLOAT_EQ(r->s3, (float)want.conserved / (float)want.union_edges);
    // No node scores are given and the measure is left at its default, so the score is the S3
    // value alone.
    EXPECT_FLOAT_EQ(r->best->score, r->s3);
    // The divisor is the number of source vertices. Three vertices mapped to their namesakes, for
    // example, would give 3 / 12 = 0.25.
    EXPECT_FLOAT_EQ(r->node_correctness, (float)want.same_name / 12.0f);

    // A time limit ends the search after the generation in which it passed.
    o.generations = 1000000;
    o.time_limit = 1e-9;
    tarvo_result *brief = tarvo_align(source, target, &o);
    EXPECT_EQ(brief->generations, 1);
    tarvo_result_delete(brief);
    tarvo_result_delete(r);
    graph_delete(source);
    graph_delete(target);
}

// Each case starts from settings that are valid and spoils a single one, so the message shows
// which check refused it.
TEST(Library, SettingsASearchCannotRunWithAreRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char *names[] = {"a", "b"};
    const int ends[] = {0, 1};
    // One small network serves as both source and target. The cases are about the settings, and a
    // network can be aligned with itself.
    graph *g = graph_create(2, names, 1, ends);
    struct Case {
        void (*set)(tarvo_settings *o);
        const char *message;
    };
    // The order of the checks matters for the first case: a population of 0 also makes the elite
    // count of 2 too large, yet the population is what must be reported. The elite count of 5 is
    // one above the population of 4.
    const std::vector<Case> cases = {
        {[](tarvo_settings *o) { o->population_size = 0; },
         "^Population size must be a positive integer: 0\n$"},
        {[](tarvo_settings *o) { o->elite_count = 5; },
         "^Elite count must be from 0 to the population size 4: 5\n$"},
        {[](tarvo_settings *o) { o->generations = -1; },
         "^Number of generations must be a nonnegative integer: -1\n$"},
        {[](tarvo_settings *o) { o->thread_count = 0; },
         "^Number of threads must be a positive integer: 0\n$"},
        {[](tarvo_settings *o) { o->edge_measure = 3; }, "^Unknown measure: 3\n$"},
        {[](tarvo_settings *o) { o->alpha = 1.5f; },
         "^Edge to node score weight alpha must be between 0 and 1: 1.5\n$"},
    };
    for (const Case &c : cases) {
        // A fresh object for each case, so that the value spoiled by one does not carry over into
        // the next.
        tarvo_settings o;
        o.population_size = 4;
        o.elite_count = 2;
        o.generations = 1;
        c.set(&o);
        EXPECT_FAILURE(tarvo_align(g, g, &o), c.message);
    }
    graph_delete(g);
}

// The example program prints the scores that the same search gives here.
// A failing run hands its failure to the caller instead of ending the
// process: the message the program shows, the run record ended with the
// error, nothing held (the sanitizer build checks for leaks at exit), and a
// run after it in the same process goes as if none had failed.
TEST(Library, FailedRunReachesTheCallerAndTheProcessGoesOn) {
    const std::string ex = TARVO_EXAMPLES;
    TempDir dir;
    std::string prefix = dir.file("r");
    std::string missing = dir.file("missing.sif");
    std::string source = ex + "/network1.gw", target = ex + "/network2.gw";
    // One set of options serves all the runs: each step repairs what made the last run fail and
    // then brings in the next fault. The options hold bare pointers, so the strings above have to
    // outlive the last run.
    tarvo_options o;
    o.source_file = source.c_str();
    o.target_file = missing.c_str();
    o.output_prefix = prefix.c_str();
    o.population_size = 6;
    o.generations = 2;
    o.thread_count = 3;
    o.seed_given = 1;
    o.seed = 4;
    EXPECT_FAILURE(run_search(&o), "^Couldn't open network file: " + missing + "\n$");
    std::string list = dir.file("list.txt");
    // The list gives a bare file name, and the message expected below has the directory of the
    // list in front of it. Names in a list are thus looked up beside the list, not in the working
    // directory.
    write_file(list, "missing.aln\n");
    o.target_file = target.c_str();
    o.initial_population_file = list.c_str();
    EXPECT_FAILURE(run_search(&o),
                   "^Couldn't open alignment file: " + dir.path + "/missing.aln\n$");
    o.initial_population_file = nullptr;
    // A result file that cannot be written, after the search.
    std::string final_alignment = prefix + "_final_alignment.txt";
    // A directory under the name of the result file makes opening it for writing fail, even for a
    // user whom file permissions would not stop. The search itself can still run to its end.
    ASSERT_EQ(mkdir(final_alignment.c_str(), 0700), 0);
    EXPECT_STDOUT_FAILURE(run_search(&o),
                          "^alignment_write: Couldn't open file: " + final_alignment + "\n$");
    // Read before the last run, which uses the same prefix and leaves its own record under this
    // name.
    std::string record = read_file(prefix + "_run.txt");
    EXPECT_NE(record.find("end = error (see standard error)\n"), std::string::npos) << record;
    // The name has to be free again for the last run. rmdir removes only an empty directory, so
    // this also shows that the failed run put nothing into it.
    ASSERT_EQ(rmdir(final_alignment.c_str()), 0);
    // Called without a failure check, because this run has to succeed with the same options object
    // that the failed ones used.
    run_search(&o);
    EXPECT_TRUE(file_present(final_alignment));
    record = read_file(prefix + "_run.txt");
    EXPECT_NE(record.find("end = finished\n"), std::string::npos) << record;
}

TEST(Library, ExampleProgramShowsTheSearchResult) {
    const std::string ex = TARVO_EXAMPLES;
    TempDir dir;
    RunResult run = run_program(TARVO_ALIGN_EXAMPLE,
                                {ex + "/network1.gw", ex + "/network2.gw", dir.file("out.txt")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The example program is given only file names, so these values have to equal the ones it sets
    // for itself. A change there needs the same change here.
    tarvo_settings o;
    o.population_size = 60;
    o.generations = 40;
    o.elite_count = tarvo_elite_count(60, 0.5f);
    o.thread_count = 2;
    o.seed_given = 1;
    o.seed = 7;
    ::testing::internal::CaptureStdout();
    graph *source = graph_read((ex + "/network1.gw").c_str());
    graph *target = graph_read((ex + "/network2.gw").c_str());
    std::string loaded = ::testing::internal::GetCapturedStdout();
    // The search runs outside the capture, so its own messages stay out of the expected text. The
    // program's output must go straight from the loading lines to the line of scores.
    tarvo_result *r = tarvo_align(source, target, &o);
    char line[256];
    snprintf(line, sizeof line,
             "generations %d score %f EC %f ICS %f S3 %f node_correctness %f\n", r->generations,
             (double)r->best->score, (double)r->ec, (double)r->ics, (double)r->s3,
             (double)r->node_correctness);
    // Only the beginning of the output is compared, up to the length of the expected text, so the
    // program may print more after the scores.
    EXPECT_EQ(run.out.substr(0, loaded.size() + strlen(line)), loaded + line);
    EXPECT_EQ(read_file(dir.file("out.txt")), alignment_text(r->best, dir));
    tarvo_result_delete(r);
    graph_delete(source);
    graph_delete(target);
    // A file it cannot read: the program's message and status.
    std::string missing = dir.file("missing.gw");
    run = run_program(TARVO_ALIGN_EXAMPLE, {ex + "/network1.gw", missing});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Couldn't open network file: " + missing + "\n");
}

}  // namespace

// What the handlers of one test hear.
struct Heard {
    // The text is copied into a string of its own, so a report can be checked long after the
    // handler that received it has returned.
    std::vector<std::pair<tv_report_kind, std::string>> reports;
    std::vector<tv_progress> progress;
    // Atomic, so that the handler may set it while a search on other threads reads it.
    std::atomic<int> stop{0};
    // Progress is numbered from 0, so -1 matches no generation and the search is left to run to
    // its end.
    int stop_after = -1;   // the generation after which the progress handler asks to stop
};

// The handlers are plain functions without captures and reach their data through the user pointer.
// The returned set points into h, which therefore has to live for as long as the handlers are
// installed.
static tv_handlers listening(Heard *h) {
    tv_handlers l;
    l.user = h;
    l.report = [](void *user, tv_report_kind kind, const char *text) {
        static_cast<Heard *>(user)->reports.emplace_back(kind, text);
    };
    l.progress = [](void *user, const tv_progress *p) {
        Heard *h = static_cast<Heard *>(user);
        h->progress.push_back(*p);
        // Once set, the flag stays set until the test clears it, so a later search with the same
        // handlers would find it raised.
        if (p->generation == h->stop_after) h->stop.store(1);
    };
    l.stop = &h->stop;
    return l;
}

// Messages and warnings go to the caller's handlers, and nothing to the
// standard streams; the progress comes after the start and after each
// generation; the caller's flag stops a search, whose result holds the
// generations completed; the printing handlers are back after a null.
TEST(Library, ReportsGoToTheCallersHandlersAndItsFlagStopsASearch) {
    const std::string ex = TARVO_EXAMPLES;
    TempDir dir;
    std::string empty = dir.file("lonely.txt");
    // A single line naming one vertex twice. It is read as one vertex and no edges, as the third
    // report below shows.
    write_file(empty, "a a\n");
    Heard heard;
    tv_handlers l = listening(&heard);
    // The handlers must be in place before the first network is read, since the loading messages
    // are among the reports counted below.
    tv_handlers_set(&l);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    graph *source = graph_read((ex + "/network1.gw").c_str());
    graph *target = graph_read((ex + "/network2.gw").c_str());
    graph *lonely = graph_read(empty.c_str());
    tarvo_settings s;
    s.population_size = 12;
    s.elite_count = 6;
    s.generations = 5;
    s.seed_given = 1;
    s.seed = 1;
    tarvo_result *r = tarvo_align(source, target, &s);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Three loading messages, one for each network, and then a warning. Asserted because the lines
    // below index the reports.
    ASSERT_EQ(heard.reports.size(), 4u);
    EXPECT_EQ(heard.reports[0].first, TV_REPORT_MESSAGE);
    // A handler gets the text without a newline. The printing handlers add it, as the last check
    // of this test shows.
    EXPECT_EQ(heard.reports[0].second, "Graph " + ex + "/network1.gw read. 1000 vertices, 2825 edges.");
    EXPECT_EQ(heard.reports[2].second, "Graph " + empty + " read. 1 vertices, 0 edges.");
    EXPECT_EQ(heard.reports[3].first, TV_REPORT_WARNING);
    EXPECT_EQ(heard.reports[3].second.rfind("Warning: ", 0), 0u) << heard.reports[3].second;
    ASSERT_EQ(heard.progress.size(), 6u);
    for (int g = 0; g <= 5; g++) {
        EXPECT_EQ(heard.progress[(size_t)g].generation, g);
        EXPECT_EQ(heard.progress[(size_t)g].generations, 5);
        // The first entry has no predecessor to compare with. From then on the best S3 may stay
        // level from one generation to the next but must not fall.
        if (g > 0) {
            EXPECT_GE(heard.progress[(size_t)g].s3, heard.progress[(size_t)g - 1].s3);
        }
    }
    EXPECT_FLOAT_EQ((float)heard.progress.back().s3, r->s3);
    EXPECT_EQ(r->stopped, 0);
    tarvo_result_delete(r);

    // The entries of the first search are dropped so that the count below belongs to the second
    // one alone. The stop comes at generation 2, after the entries 0, 1 and 2, which makes three,
    // and far short of the 1000 asked for.
    heard.progress.clear();
    heard.stop_after = 2;
    s.generations = 1000;
    r = tarvo_align(source, target, &s);
    EXPECT_EQ(r->stopped, 1);
    EXPECT_EQ(r->generations, 2);
    EXPECT_EQ(heard.progress.size(), 3u);
    tarvo_result_delete(r);

    // The handlers are taken out while l and heard still exist, so nothing installed is left
    // pointing at objects of a finished test.
    tv_handlers_set(nullptr);
    heard.stop.store(0);
    ::testing::internal::CaptureStdout();
    graph_delete(graph_read((ex + "/network1.gw").c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Graph " + ex + "/network1.gw read. 1000 vertices, 2825 edges.\n");
    graph_delete(source);
    graph_delete(target);
    graph_delete(lonely);
}

// The kind of each failure, from its message.
TEST(Library, FailureKindsFollowTheMessages) {
    // The start of a message is not enough to tell its kind. Two of these begin with "Error
    // reading network file", but one is about the content of a line and the other about a failed
    // read. "Couldn't open file" must also be recognised behind the name of a function.
    const std::vector<std::pair<std::string, tv_failure_kind>> cases = {
        {"Couldn't open network file: x.gw", TV_FAILURE_FILE},
        {"alignment_write: Couldn't open file: out", TV_FAILURE_FILE},
        {"Error writing file: out", TV_FAILURE_FILE},
        {"Error reading network file: x.txt\nline 3: a line of one name", TV_FAILURE_INPUT},
        {"Error reading network file: d\nline 1: read error: Is a directory", TV_FAILURE_FILE},
        {"Error allocating graph. Not enough memory?", TV_FAILURE_MEMORY},
        {"Population size must be a positive integer: 0", TV_FAILURE_INPUT},
        {"Vertex name given twice: a", TV_FAILURE_INPUT},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tv_failure_kind_of(c.first), c.second) << c.first;
        // A failure object built from the same message has to report the same kind as the function
        // called directly.
        EXPECT_EQ(tv_failure(c.first, TV_STDERR, 1).kind(), c.second) << c.first;
    }
}
