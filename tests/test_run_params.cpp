// Tests of the run parameter file writer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/run_params.h"
#include "test_support.h"

namespace {

// The base case that the tests change field by field. The struct holds the prefix pointer itself,
// so the string behind it has to outlive the returned value; callers keep it in a local
// std::string or pass a literal.
tarvoparams example_params(const char *prefix) {
    tarvoparams p;
    // Fields not set below start as zero or null instead of stack garbage.
    memset(&p, 0, sizeof p);
    p.source_graph_file = "g1.gw";
    p.target_graph_file = "g2.gw";
    p.output_file_prefix = prefix;
    p.population_size = 100;
    p.number_of_generations = 1000;
    p.number_of_threads = 4;
    p.initial_population_file = nullptr;
    p.fraction_elite = 0.5f;
    p.output_frequency = 10;
    p.edge_node_weight = 1.0f;
    p.node_optimizing_measure = 0;
    p.node_matrix_comparison_file = nullptr;   // must not be read for measure 0
    // Edge measure 0 is written as EC, 1 as ICS and 2 as S3, so the unchanged example gives S3.
    p.edge_optimizing_measure = 2;
    return p;
}

// The end of the file for the unchanged example values, from the weight line on. A test that
// alters one of these numbers needs a tail of its own.
const char kExampleTail[] =
    "edge_node_weight = 1.000000\n"
    "population_size = 100\n"
    "number_of_generations = 1000\n"
    "fraction_elite = 0.500000\n"
    "output_frequency = 10\n"
    "number_of_threads = 4\n";

std::string example_head(const std::string &prefix) {
    return "source_graph_file = g1.gw\n"
           "target_graph_file = g2.gw\n"
           "output_file_prefix = " + prefix + "\n";
}

// Each case adjusts a fresh example and compares the whole file with head, middle and tail, so a
// missing, extra or misplaced line fails as surely as a wrong value.
TEST(ParameterFile, WritesTheLinesInOrder) {
    struct Case {
        const char *name;
        void (*adjust)(tarvoparams *);
        std::string middle;   // the lines between the prefix line and the weight line
        std::string tail;
    };
    const std::vector<Case> cases = {
        {"initial population file after the prefix line",
         [](tarvoparams *p) { p->initial_population_file = "pop.txt"; },
         "initial_population_file = pop.txt\n"
         "edge_optimizing_measure = S3\nnode_optimizing_measure = Z\n",
         kExampleTail},
        {"node matrix: M and the comparison file",
         [](tarvoparams *p) {
             // Node measure 1 is the value that yields M and adds the comparison file line.
             p->node_optimizing_measure = 1;
             p->node_matrix_comparison_file = "sim.csv";
             p->edge_optimizing_measure = 0;
         },
         "edge_optimizing_measure = EC\nnode_optimizing_measure = M\n"
         "node_matrix_comparison_file = sim.csv\n",
         kExampleTail},
        {"any other node measure: Z only",
         [](tarvoparams *p) {
             // The comparison file is still null here, and no line for it may appear.
             p->node_optimizing_measure = 2;
             p->edge_optimizing_measure = 1;
         },
         "edge_optimizing_measure = ICS\nnode_optimizing_measure = Z\n", kExampleTail},
        {"reals with six decimals, numbers as they are",
         [](tarvoparams *p) {
             p->edge_node_weight = 0.25f;
             // 0.29 has no exact float value; rounding to six decimals still prints 0.290000.
             p->fraction_elite = 0.29f;
             // The writer checks no ranges: a negative size is written as it stands.
             p->population_size = -3;
             p->number_of_generations = 0;
             p->output_frequency = 0;
             p->number_of_threads = 1;
         },
         "edge_optimizing_measure = S3\nnode_optimizing_measure = Z\n",
         "edge_node_weight = 0.250000\npopulation_size = -3\nnumber_of_generations = 0\n"
         "fraction_elite = 0.290000\noutput_frequency = 0\nnumber_of_threads = 1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string prefix = dir.file("out");
        tarvoparams p = example_params(prefix.c_str());
        c.adjust(&p);
        EXPECT_EQ(write_simulation_parameters(&p), 1);
        EXPECT_EQ(read_file(prefix + "_params.txt"), example_head(prefix) + c.middle + c.tail);
    }
}

// The expected text is spelled out in full, so a mistake in the shared head and tail helpers
// cannot hide here.
TEST(ParameterFile, ExampleHasElevenLines) {
    TempDir dir;
    // The prefix "out" is relative, so the file lands in the working directory.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    tarvoparams p = example_params("out");
    EXPECT_EQ(write_simulation_parameters(&p), 1);
    EXPECT_EQ(read_file(dir.file("out_params.txt")),
              "source_graph_file = g1.gw\n"
              "target_graph_file = g2.gw\n"
              "output_file_prefix = out\n"
              "edge_optimizing_measure = S3\n"
              "node_optimizing_measure = Z\n"
              "edge_node_weight = 1.000000\n"
              "population_size = 100\n"
              "number_of_generations = 1000\n"
              "fraction_elite = 0.500000\n"
              "output_frequency = 10\n"
              "number_of_threads = 4\n");
    // Leaves the folder before TempDir removes it; later tests would otherwise run in a deleted
    // directory.
    ASSERT_EQ(chdir("/"), 0);
}

// The first text is 68 bytes longer than the second, by its initial population line. Without
// truncation, old bytes would remain after the new end.
TEST(ParameterFile, SecondCallReplacesTheFile) {
    TempDir dir;
    std::string prefix = dir.file("run");
    tarvoparams p = example_params(prefix.c_str());
    p.initial_population_file = "a_rather_long_initial_population_list.txt";
    ASSERT_EQ(write_simulation_parameters(&p), 1);
    p = example_params(prefix.c_str());
    ASSERT_EQ(write_simulation_parameters(&p), 1);
    EXPECT_EQ(read_file(prefix + "_params.txt"),
              example_head(prefix) + "edge_optimizing_measure = S3\nnode_optimizing_measure = Z\n" +
                  kExampleTail);
}

// Names reach both the file's path and its contents. Used as a format string, %d, %s or %n would
// read arguments that were never passed.
TEST(ParameterFile, PercentInNamesIsPlainText) {
    TempDir dir;
    std::string prefix = dir.file("100%d%s%n");
    tarvoparams p = example_params(prefix.c_str());
    p.target_graph_file = "%s.gw";
    ASSERT_EQ(write_simulation_parameters(&p), 1);
    EXPECT_EQ(read_file(prefix + "_params.txt"),
              "source_graph_file = g1.gw\ntarget_graph_file = %s.gw\noutput_file_prefix = " +
                  prefix + "\nedge_optimizing_measure = S3\nnode_optimizing_measure = Z\n" +
                  kExampleTail);
}

// A file that cannot be created gives a message and the result 0, unlike a failed write, which
// ends the process. The %s in the prefix checks that the message also takes the name literally.
TEST(ParameterFile, MissingDirectoryIsReportedAndTheProcessGoesOn) {
    TempDir dir;
    std::string prefix = dir.file("no/such/dir/out%s");
    tarvoparams p = example_params(prefix.c_str());
    ::testing::internal::CaptureStderr();
    int result = write_simulation_parameters(&p);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "Error creating parameter file: " + prefix + "_params.txt\n");
    EXPECT_FALSE(file_present(prefix + "_params.txt"));
}

// Writes a parameter file larger than the file-size limit (in a death
// test's child).
void write_params_beyond_limit(const char *prefix) {
    // 100 bytes is far below the 5000-character graph name, so the write has to fail although the
    // file can be created.
    struct rlimit rl = {100, 100};
    setrlimit(RLIMIT_FSIZE, &rl);
    // By default SIGXFSZ would kill the child. Ignored, it lets the write fail with an error that
    // the writer can report.
    signal(SIGXFSZ, SIG_IGN);
    std::string long_name(5000, 'n');
    tarvoparams p = example_params(prefix);
    p.source_graph_file = long_name.c_str();
    end_as_program([&] { write_simulation_parameters(&p); });
}

// The size limit and the ignored signal are set in the child only, so the other tests keep normal
// file writing.
TEST(ParameterFile, WriteFailureEndsTheProcess) {
    // This program starts no threads, so the child may be a plain fork; it
    // then writes into the parent's temporary directory, which the parent
    // removes.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    std::string prefix = dir.file("big");
    // The anchors demand that this message is all the child prints on standard error.
    EXPECT_EXIT(write_params_beyond_limit(prefix.c_str()), ::testing::ExitedWithCode(1),
                "^Error writing file: " + prefix + "_params.txt\n$");
}

}  // namespace
