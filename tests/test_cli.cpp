// The command line as a user meets it: the built program run on small files,
// with its standard output, standard error, exit status and the files it
// leaves checked exactly.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Args = std::vector<std::string>;

// Compared byte for byte with standard output, so a changed blank or tab in the program's short
// help fails the tests. It is the expected text for no arguments and for -h, both with status 1;
// --help is a different text, searched piece by piece in a later test.
const char kHelp[] =
    "Usage: tarvo [options]\n"
    "\n"
    "Where options are:\n"
    "  -G <value>\n"
    "\tsource network\n"
    "  -H <value>\n"
    "\ttarget network\n"
    "  -i <value>\n"
    "\tinitial population (default: random)\n"
    "  -o <value>\n"
    "\toutput file\n"
    "  -m <value>\n"
    "\toptimizing measure, edge\n"
    "  -d <file name>\n"
    "\tnode comparison data file\n"
    "  -a <value>\n"
    "\tedge to node score weight (default: 1.0)\n"
    "  -p <value>\n"
    "\tpopulation size\n"
    "  -e <value>\n"
    "\tpercentage elite members (default: 0.5)\n"
    "  -n <value>\n"
    "\tnumber of generations\n"
    "  -f <value>\n"
    "\tfrequency of output (default: 1)\n"
    "  -t <value>\n"
    "\tnumber of threads to use\n"
    "  -h\n"
    "\tshow this help text\n";

// Expected on standard output, ahead of everything else the run prints, and it does not stop the
// run: 10 generations with -f 3 or -f 4 print it and still finish.
const char kWarning[] =
    "You probably want the frequency of output to divide the number of generations.\n";

// From here to kThreads, each text is the complete standard error of a refused command line. With
// several faults at once only one of them appears, so the order of the program's checks is part of
// what is tested.
const char kNet1[] = "Network 1 undefined.\n";
const char kNet2[] = "Network 2 undefined.\n";
const char kOutput[] = "Output file name undefined.\n";
const char kMeasure[] = "Optimizing measure undefined.\n";
// Also the answer to values that are no usable number at all: nan, inf, an empty value, "abc" and
// "0.5x".
const char kAlpha[] = "edge-node weight value, alpha, needs to be between 0 and 1\n";
const char kNodeFile[] = "Node comparison data file needs to be specified using the -d option\n";
const char kPopulation[] = "Population size must be specified as a positive integer.\n";
const char kGenerations[] = "Number of generations must be specified a nonnegative integer.\n";
const char kElite[] = "The ratio of elite members must be a real number between 0 and 1.\n";
// The upper bound is the number of generations itself, so with -n 0 even -f 1 is refused, and with
// -n 10 the value 11 is.
const char kFrequency[] =
    "Frequency of output must be a non-negative integer no more than the number of generations.\n";
const char kThreads[] = "Number of threads must be a positive integer.\n";

// Returns the bare names in dir, sorted, without recursion. A folder that cannot be opened gives
// an empty list, which a caller cannot tell from an empty folder.
std::vector<std::string> list_dir(const std::string &path) {
    std::vector<std::string> names;
    DIR *d = opendir(path.c_str());
    if (!d) return names;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    // readdir promises no order, so the names are sorted to be comparable with the expected lists,
    // which must be sorted too.
    std::sort(names.begin(), names.end());
    return names;
}

// A working directory with two tiny networks: a single edge a-b and a single
// edge c-d. Every alignment of one onto the other conserves the edge, and no
// name is shared, so the scores of a run are known in advance: EC, ICS and
// S3 are 1 and node correctness 0. The node comparison file gives every pair
// 0.5.
struct Workdir {
    TempDir dir;
    Workdir() {
        write_file(dir.file("g1.txt"), "a b\n");
        write_file(dir.file("g2.txt"), "c d\n");
        // All four possible pairs are listed with the same value, so the node score is 0.5 whether
        // a goes to c or to d.
        write_file(dir.file("sim.csv"), "a,c,0.5\na,d,0.5\nb,c,0.5\nb,d,0.5\n");
    }
    // Must stay in sorted order, because the refusal tests compare it directly with the result of
    // list_dir.
    std::vector<std::string> initial_files() const { return {"g1.txt", "g2.txt", "sim.csv"}; }
};

// A complete valid command line followed by the extra arguments.
Args valid(const Args &extra = {}) {
    // Zero generations and no -f keep the default run short and free of snapshots. The population
    // of 4 and the measure EC reappear in the snapshot names that some cases expect.
    Args a = {"-G", "g1.txt", "-H", "g2.txt", "-o", "out", "-m", "EC", "-p", "4", "-n", "0"};
    // The extras go last because the last value of a repeated option counts: valid({"-n", "10"})
    // holds -n 0 and then -n 10, and runs 10 generations. A case can thus override any default
    // without rebuilding the line, but to leave an option out it must spell out the whole command
    // line.
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// One command line that must end with status 1 and leave the folder's file list unchanged; out and
// err are the complete expected streams, not excerpts.
struct Refusal {
    const char *name;
    Args args;
    std::string out;
    std::string err;
};

// Where a case holds more than one fault, its expected message fixes which check comes first. For
// example -a 1.5 without -d must complain about the value, not about the absent file, and -h wins
// even with a bad measure before it and an unknown option after it.
std::vector<Refusal> refusals() {
    // One byte over the limit of 235: the suffix "_final_alignment.txt" has 20 bytes, and 236 + 20
    // = 256 exceeds the 255 bytes allowed for a name.
    const std::string long_prefix(236, 'o');
    // One byte over the lower limit that applies when snapshots are written. The longest suffix of
    // that case is "_ICS_1000000_1000000_1000000.txt" with 32 bytes, so 223 + 32 = 255 still fits
    // and 224 does not.
    const std::string longer_prefix(224, 'o');
    // The large integers sit at points where a careless conversion would go unnoticed: 2147483648
    // is one more than a 32-bit int holds, and 4294967297 would turn into a valid 1 if it were cut
    // to 32 bits.
    return {
        {"no arguments: help", {}, kHelp, ""},
        {"-h after valid options", valid({"-h"}), kHelp, ""},
        {"-h before anything is checked", {"-m", "bogus", "-p", "abc", "-h", "-x"}, kHelp, ""},
        {"-h alone", {"-h"}, kHelp, ""},
        {"no -G", {"-H", "g2.txt", "-o", "out", "-m", "EC", "-p", "4", "-n", "0"}, "", kNet1},
        {"no -G and no -H: first failure only", {"-o", "out", "-m", "EC", "-p", "4"}, "", kNet1},
        {"everything wrong: first failure only", {"-a", "2", "-p", "0", "-t", "0", "-e", "3"}, "",
         kNet1},
        {"no -H", {"-G", "g1.txt", "-o", "out", "-m", "EC", "-p", "4", "-n", "0"}, "", kNet2},
        {"no -o", {"-G", "g1.txt", "-H", "g2.txt", "-m", "EC", "-p", "4", "-n", "0"}, "", kOutput},
        {"no -m", {"-G", "g1.txt", "-H", "g2.txt", "-o", "out", "-p", "4", "-n", "0"}, "", kMeasure},
        {"-m lower case", valid({"-m", "ec"}), "", "Unknown measure: ec\n"},
        {"-m prefix of a word", valid({"-m", "E"}), "", "Unknown measure: E\n"},
        {"-m with a trailing blank", valid({"-m", "EC "}), "", "Unknown measure: EC \n"},
        {"-m with a leading blank", valid({"-m", " S3"}), "", "Unknown measure:  S3\n"},
        {"-m word with a suffix", valid({"-m", "ICSS"}), "", "Unknown measure: ICSS\n"},
        {"-m empty", valid({"-m", ""}), "", "Unknown measure: \n"},
        {"-m text with a percent sign", valid({"-m", "%s%n"}), "", "Unknown measure: %s%n\n"},
        {"-m last value counts", valid({"-m", "ICS", "-m", "s3"}), "", "Unknown measure: s3\n"},
        {"-a above 1", valid({"-d", "sim.csv", "-a", "1.5"}), "", kAlpha},
        {"-a below 0", valid({"-d", "sim.csv", "-a", "-0.1"}), "", kAlpha},
        {"-a nan", valid({"-d", "sim.csv", "-a", "nan"}), "", kAlpha},
        {"-a infinite", valid({"-d", "sim.csv", "-a", "inf"}), "", kAlpha},
        {"-a checked before -d is missed", valid({"-a", "1.5"}), "", kAlpha},
        {"-a 1 without -d", valid({"-a", "1"}), "", kNodeFile},
        {"-a 0 without -d", valid({"-a", "0"}), "", kNodeFile},
        {"-a without digits", valid({"-a", "abc"}), "", kAlpha},
        {"-a with trailing text", valid({"-d", "sim.csv", "-a", "0.5x"}), "", kAlpha},
        {"-a empty", valid({"-d", "sim.csv", "-a", ""}), "", kAlpha},
        {"-p without digits", valid({"-p", "abc"}), "", kPopulation},
        {"-p empty", valid({"-p", ""}), "", kPopulation},
        {"-p with trailing text", valid({"-p", "10x"}), "", kPopulation},
        {"-p with a trailing blank", valid({"-p", "10 "}), "", kPopulation},
        {"-p beyond the int range", valid({"-p", "2147483648"}), "", kPopulation},
        {"-p far beyond the int range", valid({"-p", "99999999999999999999"}), "", kPopulation},
        {"-p in exponent form", valid({"-p", "1e3"}), "", kPopulation},
        {"-p 0", valid({"-p", "0"}), "", kPopulation},
        {"-p negative", valid({"-p", "-3"}), "", kPopulation},
        {"-p last value counts", valid({"-p", "10", "-p", "abc"}), "", kPopulation},
        {"-p absent", {"-G", "g1.txt", "-H", "g2.txt", "-o", "out", "-m", "EC", "-n", "0"}, "",
         kPopulation},
        {"-n absent", {"-G", "g1.txt", "-H", "g2.txt", "-o", "out", "-m", "EC", "-p", "4"}, "",
         kGenerations},
        {"-n negative", valid({"-n", "-1"}), "", kGenerations},
        {"-n in exponent form", valid({"-n", "1e6"}), "", kGenerations},
        {"-n beyond the int range", valid({"-n", "4294967297"}), "", kGenerations},
        {"-e with trailing text", valid({"-e", "0.5%"}), "", kElite},
        {"-e nan", valid({"-e", "nan"}), "", kElite},
        {"-e above 1", valid({"-e", "1.01"}), "", kElite},
        {"-e below 0", valid({"-e", "-0.5"}), "", kElite},
        {"-f with zero generations", valid({"-n", "0", "-f", "1"}), "", kFrequency},
        {"-f above the generations", valid({"-n", "10", "-f", "11"}), "", kFrequency},
        {"-f negative", valid({"-n", "10", "-f", "-1"}), "", kFrequency},
        {"-t 0", valid({"-t", "0"}), "", kThreads},
        {"-t negative", valid({"-t", "-4"}), "", kThreads},
        {"-t with trailing text", valid({"-t", "4threads"}), "", kThreads},
        {"-f with trailing text", valid({"-n", "10", "-f", "2x"}), "", kFrequency},
        {"warning written before check 12 fails", valid({"-n", "10", "-f", "3", "-t", "0"}),
         kWarning, kThreads},
        {"missing networks not opened before a check fails",
         {"-G", "nowhere1.gw", "-H", "nowhere2.sif", "-o", "out", "-m", "EC", "-p", "0", "-n", "1"},
         "", kPopulation},
        {"prefix too long for a file name",
         {"-G", "nowhere1.gw", "-H", "nowhere2.gw", "-o", long_prefix, "-m", "EC", "-p", "4", "-n",
          "0"},
         "",
         "Output file prefix too long (at most 235 bytes with its suffixes): " + long_prefix + "\n"},
        {"prefix too long for a snapshot name",
         {"-G", "g1.txt", "-H", "g2.txt", "-o", longer_prefix, "-m", "ICS", "-p", "1000000", "-n",
          "1000000", "-f", "1"},
         "",
         "Output file prefix too long (at most 223 bytes with its suffixes): " + longer_prefix +
             "\n"},
    };
}

TEST(CommandLine, RefusalsReportOneMessageAndWriteNothing) {
    for (const Refusal &c : refusals()) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that a file left by one refusal cannot hide in or spoil
        // the listing of the next.
        Workdir w;
        RunResult r = run_tarvo(c.args, w.dir.path);
        // The help cases are held to status 1 as well, as they share this loop with the errors.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(list_dir(w.dir.path), w.initial_files());
    }
}

// The statistics block that every run on the two tiny networks prints.
std::string block(const std::string &label, const char *score, const char *node_score) {
    // The three edge scores and the node correctness are fixed by the two tiny networks; just the
    // label and the two scores that depend on alpha and the node file vary. The closing blank line
    // belongs to the block, so blocks can be joined as they are to form the statistics file.
    return "generation " + label + "\nscore " + score + "\nnode_score " + node_score +
           "\nEC_score 1.000000\nICS_score 1.000000\nS3_score 1.000000\n"
           "node_correctness 0.000000\n\n";
}

// One command line that must run to its end, with what is needed to predict its whole output and
// every file name it leaves.
struct RunCase {
    const char *name;
    Args args;
    bool warning;
    // Drives three expectations at once: the blocks on standard output, the snapshot files, and
    // whether out_stats.txt exists at all.
    std::vector<int> snapshots;   // generations with a snapshot
    std::string snapshot_stem;    // e.g. "out_EC_10_1_": the generation follows
    // Kept as printed text with six decimals, since the output is compared as text and not as
    // numbers.
    const char *score;
    const char *node_score;
    // Has a default so that the cases without further files can end their initializer at
    // node_score.
    std::vector<std::string> extra_files = {};   // e.g. the checkpoint of a stopped run
};

const char kOne[] = "1.000000";
const char kZero[] = "0.000000";
const char kHalf[] = "0.500000";

// The expected snapshots follow from a step of generations divided by frequency, rounded down,
// starting at 0. With -n 10 -f 3 the step is 3, giving 0, 3, 6, 9; with -n 10 -f 4 it is 2, giving
// 0 to 10 in steps of two, one snapshot more than the five a reader might expect from four
// intervals.
std::vector<RunCase> runs() {
    // The score mixes edge and node score by alpha: with edge score 1 and node score 0.5, alpha 0
    // gives 0.5 and alpha 1 gives 1. Without -a the default weight of 1 applies, so the node file
    // changes node_score but leaves the score at 1.
    return {
        {"zero generations, no frequency", valid(), false, {}, "", kOne, kZero},
        {"warning, then the run", valid({"-n", "10", "-f", "3"}), true, {0, 3, 6, 9},
         "out_EC_4_10_", kOne, kZero},
        {"last value counts", valid({"-p", "5", "-p", "10", "-n", "1", "-f", "1"}), false, {0, 1},
         "out_EC_10_1_", kOne, kZero},
        {"integers: leading blanks and a sign", valid({"-p", " 7", "-n", "+2", "-f", "1"}), false,
         {0, 2}, "out_EC_7_2_", kOne, kZero},
        {"reals in exponent form", valid({"-e", "1e-1", "-p", "10", "-n", "1"}), false, {}, "",
         kOne, kZero},
        {"ICS", valid({"-m", "bogus", "-m", "ICS", "-n", "2", "-f", "1"}), false, {0, 2},
         "out_ICS_4_2_", kOne, kZero},
        {"S3, snapshot every generation", valid({"-m", "S3", "-n", "3", "-f", "3"}), false,
         {0, 1, 2, 3}, "out_S3_4_3_", kOne, kZero},
        {"frequency 4 of 10 generations", valid({"-n", "10", "-f", "4"}), true, {0, 2, 4, 6, 8, 10},
         "out_EC_4_10_", kOne, kZero},
        {"several threads", valid({"-t", "4", "-p", "9", "-n", "3"}), false, {}, "", kOne, kZero},
        {"whole population elite", valid({"-p", "10", "-e", "1", "-n", "2"}), false, {}, "", kOne,
         kZero},
        {"one member, no elite", valid({"-p", "1", "-e", "0.5", "-n", "2"}), false, {}, "", kOne,
         kZero},
        {"no elite", valid({"-e", "0", "-n", "2"}), false, {}, "", kOne, kZero},
        {"alpha 0 with a node file", valid({"-a", "0", "-d", "sim.csv"}), false, {}, "", kHalf,
         kHalf},
        {"alpha 1 with a node file", valid({"-a", "1", "-d", "sim.csv"}), false, {}, "", kOne,
         kHalf},
        {"node file without -a", valid({"-d", "sim.csv", "-n", "1"}), false, {}, "", kOne, kHalf},
        {"a time limit ends a run of many generations, which leaves its checkpoint",
         valid({"-n", "2000000000", "--time-limit", "0.3"}), false, {}, "", kOne, kZero,
         {"out_checkpoint"}},
        {"arguments that are no options ignored", valid({"stray", "words"}), false, {}, "", kOne,
         kZero},
    };
}

// The prefix is repeated exactly as the user gave it, which the test with percent signs relies on.
std::string final_lines(const std::string &prefix) {
    return "Final alignment statistics saved to " + prefix + "_final_stats.txt\n" +
           "Final alignment saved to " + prefix + "_final_alignment.txt\n" +
           "Common conserved subgraph saved to " + prefix + "_final_visualize.sif\n";
}

// Printed once both networks are read, after a possible frequency warning and before the first
// statistics block.
const char kLoaded[] =
    "Graph g1.txt read. 2 vertices, 1 edges.\nGraph g2.txt read. 2 vertices, 1 edges.\n";

// Checks the status, standard output, statistics files and the exact set of
// files that a completed run of the case leaves.
void expect_completed(const RunCase &c, const RunResult &r, const Workdir &w) {
    EXPECT_EQ(r.status, 0);
    std::string stats;
    std::vector<std::string> files = w.initial_files();
    // The same blocks are expected twice, on standard output and in out_stats.txt, so one string
    // is built here and used for both.
    for (int g : c.snapshots) {
        stats += block(std::to_string(g), c.score, c.node_score);
        files.push_back(c.snapshot_stem + std::to_string(g) + ".txt");
    }
    // The statistics file is expected only from runs with snapshots; for the others its presence
    // would be an error, since the file list must match exactly.
    if (!c.snapshots.empty()) files.push_back("out_stats.txt");
    files.insert(files.end(), c.extra_files.begin(), c.extra_files.end());
    for (const char *f : {"out_final_alignment.txt", "out_final_stats.txt", "out_final_visualize.sif",
                          "out_run.txt", "out_params.txt"})
        files.push_back(f);
    // Names were appended in groups, so the list has to be sorted before it can equal what
    // list_dir returns.
    std::sort(files.begin(), files.end());
    std::string final_block = block("final", c.score, c.node_score);
    // Fixes the order of the whole output: warning, the two networks, snapshot blocks, final
    // block, saved files. The conversion of kLoaded to std::string is needed because two character
    // pointers cannot be added.
    EXPECT_EQ(r.out, (c.warning ? kWarning : "") + std::string(kLoaded) + stats + final_block +
                         final_lines("out"));
    EXPECT_EQ(list_dir(w.dir.path), files);
    EXPECT_EQ(read_file(w.dir.file("out_final_stats.txt")), final_block);
    if (!c.snapshots.empty()) {
        EXPECT_EQ(read_file(w.dir.file("out_stats.txt")), stats);
    }
}

TEST(CommandLine, AcceptedOptionsRunToTheEnd) {
    for (const RunCase &c : runs()) {
        SCOPED_TRACE(c.name);
        Workdir w;
        RunResult r = run_tarvo(c.args, w.dir.path);
        expect_completed(c, r, w);
        // Checked here and not in expect_completed, because the runs with ignored options pass the
        // same checks but do write to standard error. It also shows that the frequency warning
        // does not go there.
        EXPECT_EQ(r.err, "");
    }
}

TEST(CommandLine, IgnoredOptionsAreReportedByGetopt) {
    struct Case {
        RunCase run;
        char option;
    };
    // In the first case -n 1 follows the unknown option, and in the second -t stands last, where
    // no argument can follow it. Both runs must complete as if the bad option were not there.
    const Case cases[] = {
        {{"unknown option", valid({"-x", "-n", "1"}), false, {}, "", kOne, kZero}, 'x'},
        {{"option without its argument", valid({"-t"}), false, {}, "", kOne, kZero}, 't'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.run.name);
        Workdir w;
        RunResult r = run_tarvo(c.run.args, w.dir.path);
        expect_completed(c.run, r, w);
        // getopt's own words: one line, after the program name, naming the option.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // rfind with position 0 can match only at the start, so comparing its result with 0 tests
        // for a prefix; the tests below use the same form.
        EXPECT_EQ(r.err.rfind(std::string(TARVO_BINARY) + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(std::string("'") + c.option + "'"), std::string::npos) << r.err;
    }
}

TEST(CommandLine, OutputFolderIsCheckedBeforeAnythingIsRead) {
    struct Case {
        const char *name;
        std::string prefix;
        std::string folder;   // empty: accepted
    };
    // The folder is what precedes the last slash: "sub/nodir/run" gives "sub/nodir" and "nodir/"
    // gives "nodir". A prefix without a slash has no folder to be missing.
    const Case cases[] = {
        {"missing folder", "nodir/run", "nodir"},
        {"missing folder deeper down", "sub/nodir/run", "sub/nodir"},
        {"a file instead of a folder", "g1.txt/run", "g1.txt"},
        {"prefix that ends in a slash names the folder", "nodir/", "nodir"},
        {"folder that exists", "sub/run", ""},
        {"prefix without a folder: the working directory", "run", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Workdir w;
        // Made in every case, so that "sub/run" has a real folder and "sub/nodir/run" fails at its
        // second level, not its first.
        mkdir(w.dir.file("sub").c_str(), 0755);
        // Networks that do not exist show that nothing is read before the check.
        Args a = {"-G", "none1.txt", "-H", "none2.txt", "-o", c.prefix, "-m", "EC", "-p", "4",
                  "-n", "0"};
        RunResult r = run_tarvo(a, w.dir.path);
        // Status 1 is expected even for accepted folders, since the run then stops at the absent
        // network. Only the message tells which of the two checks ended it.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        if (c.folder.empty()) {
            EXPECT_EQ(r.err, "Couldn't open network file: none1.txt\n");
        } else {
            EXPECT_EQ(r.err, "Output folder does not exist or is not writable: " + c.folder + "\n");
        }
    }
}

TEST(CommandLine, FolderWithoutWritePermissionIsRefused) {
    // Permission bits do not hold root back, so under root the folder would count as writable and
    // the refusal could not be seen.
    if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
    Workdir w;
    std::string locked = w.dir.file("locked");
    // Readable and searchable but not writable: the folder exists, so only the missing write
    // permission can be the cause of the refusal.
    mkdir(locked.c_str(), 0555);
    RunResult r = run_tarvo(valid({"-o", "locked/run"}), w.dir.path);
    // Write permission is restored before the expectations, so the folder is writable again
    // whatever they find.
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Output folder does not exist or is not writable: locked\n");
}

TEST(CommandLine, LongOptionValuesAreCheckedBeforeAnythingIsRead) {
    struct Case {
        const char *name;
        Args extra;
        std::string err;
    };
    // Each err is the start of the expected last line, without its line end. The limits are tested
    // at their edge: 18446744073709551615 is the largest 64-bit value and the case uses one more,
    // while column 2 is one below the first accepted column, 3.
    const Case cases[] = {
        {"unknown long option", {"--time-limt", "5"}, "Unknown option or missing value: --time-limt"},
        {"long option without its value", {"--seed"}, "Unknown option or missing value: --seed"},
        {"time limit not a number", {"--time-limit", "5s"},
         "Invalid value for --time-limit: \"5s\" (a number of seconds > 0 expected)"},
        {"time limit zero", {"--time-limit", "0"},
         "Invalid value for --time-limit: \"0\" (a number of seconds > 0 expected)"},
        {"moves not positive", {"--local-search", "--local-search-moves", "0"},
         "Invalid value for --local-search-moves: \"0\" (a positive integer expected)"},
        {"moves without the local search", {"--local-search-moves", "10"},
         "Option --local-search-moves needs --local-search"},
        {"unknown start", {"--init", "smart"},
         "Invalid value for --init: \"smart\" (random or greedy expected)"},
        {"negative seed", {"--seed", "-1"},
         "Invalid value for --seed: \"-1\" (an integer from 0 to 18446744073709551615 expected)"},
        {"seed beyond 64 bits", {"--seed", "18446744073709551616"},
         "Invalid value for --seed: \"18446744073709551616\" (an integer from 0 to "
         "18446744073709551615 expected)"},
        {"checkpoint interval negative", {"--checkpoint-every", "-5"},
         "Invalid value for --checkpoint-every: \"-5\" (a number of seconds >= 0 expected)"},
        {"-d and --similarity together", {"-d", "sim.csv", "--similarity", "sim.csv"},
         "Options -d and --similarity cannot be used together"},
        {"similarity column of a name", {"--similarity", "sim.csv", "--similarity-column", "2"},
         "Invalid value for --similarity-column: \"2\" (an integer >= 3 expected)"},
        {"similarity column without the file", {"--similarity-column", "12"},
         "Option --similarity-column needs --similarity"},
        {"unknown similarity scale", {"--similarity", "sim.csv", "--similarity-scale", "mean"},
         "Invalid value for --similarity-scale: \"mean\" (none, max or source expected)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Workdir w;
        RunResult r = run_tarvo(valid(c.extra), w.dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The message is the last line; getopt may have named the option on
        // a line of its own before it.
        ASSERT_FALSE(r.err.empty());
        // The final line end is cut off first, or the search for the last line end would find that
        // one and leave an empty line. "x\ny\n" becomes "x\ny", whose last line is "y"; a text of
        // one line is taken whole.
        std::string text = r.err.substr(0, r.err.size() - 1);
        size_t nl = text.rfind('\n');
        std::string last = nl == std::string::npos ? text : text.substr(nl + 1);
        EXPECT_EQ(last.rfind(c.err, 0), 0u) << r.err;
        // Allows for one line from getopt plus the program's own, and so rules out that a second
        // check also reported.
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_EQ(list_dir(w.dir.path), w.initial_files());
    }
}

// Unlike -h, the long form of help ends with status 0.
TEST(CommandLine, LongHelpNamesEveryOptionAndVersionPrintsOneLine) {
    RunResult help = run_tarvo({"--help"});
    EXPECT_EQ(help.status, 0);
    // An option must open its line after two blanks and be followed by a blank or a line end.
    // Without that second condition, the line of --local-search-moves would also pass for
    // --local-search.
    for (const char *o : {"-G", "-H", "-o", "-m", "-p", "-n", "-i", "-d", "-a", "-e", "-f", "-t",
                          "-h", "--local-search", "--local-search-moves", "--time-limit",
                          "--init", "--seed", "--progress", "--quiet", "--checkpoint-every",
                          "--resume", "--force", "--similarity", "--similarity-column",
                          "--similarity-scale", "--header", "--help", "--version", "--man"})
        EXPECT_TRUE(help.out.find(std::string("\n  ") + o + " ") != std::string::npos ||
                    help.out.find(std::string("\n  ") + o + "\n") != std::string::npos)
            << o;
    EXPECT_NE(help.out.find("(default: 0.5)"), std::string::npos);
    RunResult version = run_tarvo({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tarvo ", 0), 0u);
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
}

TEST(CommandLine, OutputPrefixIsPlainTextAndMayFillTheNameBuffer) {
    // 235 bytes of prefix plus "_final_alignment.txt" make 255 bytes, the
    // longest name the run composes; a percent sign is no format.
    struct Case {
        const char *name;
        std::string prefix;
    };
    const Case cases[] = {{"longest prefix", std::string(235, 'p')}, {"percent signs", "r%s%d%n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Workdir w;
        Args a = valid({"-o", c.prefix});
        RunResult r = run_tarvo(a, w.dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The saved-file lines must hold the percent signs unchanged, which shows that the prefix
        // was not read as a format on its way to the output.
        EXPECT_EQ(r.out, kLoaded + block("final", kOne, kZero) + final_lines(c.prefix));
        EXPECT_TRUE(file_present(w.dir.file(c.prefix + "_final_alignment.txt")));
        EXPECT_TRUE(file_present(w.dir.file(c.prefix + "_final_visualize.sif")));
    }
}

TEST(CommandLine, UnwritableStandardOutputFailsTheRun) {
    Workdir w;
    // On /dev/full every write fails for lack of space. The shell takes the program's path as $0
    // and the options as "$@", quoted so that each stays one argument; exec replaces the shell, so
    // the status checked is the program's own.
    Args a = {"-c", "exec \"$0\" \"$@\" >/dev/full", TARVO_BINARY};
    for (const std::string &s : valid()) a.push_back(s);
    RunResult r = run_program("/bin/sh", a, w.dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error writing standard output\n");
}

TEST(ExampleNetworks, EveryFormatLoadsWithTheSameSize) {
    const std::string examples = TARVO_EXAMPLES;
    struct Case {
        const char *source, *target;
        Args extra;
    };
    // The same two networks in three formats and one mixed pair, all held to the same vertex and
    // edge counts. The first case adds the node comparison file, read from the examples folder by
    // its full path.
    const Case cases[] = {
        {"network1.gw", "network2.gw", {"-a", "0.5", "-d", examples + "/similarity.txt"}},
        {"network1.sif", "network2.sif", {}},
        {"network1.txt", "network2.txt", {}},
        {"network1.sif", "network2.gw", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source + std::string(" ") + c.target);
        TempDir dir;
        std::string g = examples + "/" + c.source, h = examples + "/" + c.target;
        Args a = {"-G", g, "-H", h, "-o", "out", "-m", "S3", "-p", "2", "-n", "1", "-t", "2"};
        a.insert(a.end(), c.extra.begin(), c.extra.end());
        RunResult r = run_tarvo(a, dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Only the beginning is compared, because the scores of these networks are not known in
        // advance. Without -f there are no snapshots, so the final block comes directly after the
        // two networks.
        EXPECT_EQ(r.out.rfind("Graph " + g + " read. 1000 vertices, 2825 edges.\nGraph " + h +
                                  " read. 1050 vertices, 3107 edges.\ngeneration final\n",
                              0),
                  0u)
            << r.out;
    }
}

// cmake --install puts the program and its manual page under the prefix;
// the page documents every option that --help lists.
TEST(Install, PutsTheProgramAndItsManualPageUnderThePrefix) {
    TempDir prefix;
    RunResult r = run_program(TARVO_CMAKE, {"--install", TARVO_BUILD_DIR, "--prefix", prefix.path});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    RunResult version = run_program(prefix.file("bin/tarvo"), {"--version"});
    EXPECT_EQ(version.status, 0);
    // Compared with the built program's answer instead of a fixed text, so a new version number
    // needs no change here.
    EXPECT_EQ(version.out, run_tarvo({"--version"}).out);
    std::string page = read_file(prefix.file("share/man/man1/tarvo.1"));
    ASSERT_EQ(page.rfind(".TH TARVO 1 ", 0), 0u) << page.substr(0, 200);
    std::string text;   // the page with its hyphens unescaped
    // At a "\-" the extra step passes over the backslash and the hyphen is then copied, so
    // "\-\-seed" becomes "--seed" and can be compared with the help text.
    for (size_t i = 0; i < page.size(); i++) {
        if (page.compare(i, 2, "\\-") == 0) i++;
        text += page[i];
    }
    std::string help = run_tarvo({"--help"}).out;
    int options = 0;
    // A match covers the line end, two blanks and the hyphen, so the option's name starts at at +
    // 3 and runs to the next blank or line end. The loop advances by one from each match so that
    // it is not found again.
    for (size_t at = 0; (at = help.find("\n  -", at)) != std::string::npos; at++) {
        std::string option = help.substr(at + 3, help.find_first_of(" \n", at + 3) - at - 3);
        options++;
        // Two forms are accepted: .B for an option that stands alone, .BI with a blank inside the
        // quotes for one followed by its value.
        EXPECT_TRUE(text.find(".B " + option + "\n") != std::string::npos ||
                    text.find(".BI \"" + option + " \"") != std::string::npos)
            << option;
    }
    // Guards the loop itself: if the layout of the help changed and nothing matched, every check
    // inside would be skipped and the test would pass without testing anything.
    EXPECT_GE(options, 28);
    for (const char *section : {".SH OPTIONS", ".SH SIGNALS", ".SH EXIT STATUS", ".SH OUTPUT FILES"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
}

// Every file below dir (recursively), as paths relative to it.
void files_below(const std::string &dir, const std::string &relative,
                 std::vector<std::string> *found) {
    // The folder listed is dir itself when relative is empty, as in the first call. An unreadable
    // folder adds nothing and reports no error.
    DIR *d = opendir((dir + "/" + relative).c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        // stat follows links, so a link to a file counts as a file; an entry that cannot be
        // examined is left out.
        if (stat((dir + "/" + path).c_str(), &st) != 0) continue;
        // Folders are entered but not listed themselves, so an empty folder leaves no trace in the
        // result.
        if (S_ISDIR(st.st_mode)) files_below(dir, path, found);
        else found->push_back(path);
    }
    closedir(d);
}

// The library and its one public header go under the prefix: the header
// includes nothing but the standard library, and a program compiled against
// the installed files alone (the example) builds.
TEST(Install, PutsTheLibraryAndItsHeadersUnderThePrefix) {
    TempDir prefix;
    RunResult r = run_program(TARVO_CMAKE, {"--install", TARVO_BUILD_DIR, "--prefix", prefix.path});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> files;
    files_below(prefix.path, "", &files);
    // The slash is part of the 11 characters compared, so the whole file name must match and it
    // must lie in some subfolder. Which one is left open, and the path found is used for linking
    // below.
    auto is_library = [](const std::string &f) {
        return f.size() >= 11 && f.compare(f.size() - 11, 11, "/libtarvo.a") == 0;
    };
    auto library = std::find_if(files.begin(), files.end(), is_library);
    // Must stop the test on failure, because the iterator is dereferenced for the link command.
    ASSERT_NE(library, files.end());
    EXPECT_EQ(std::count_if(files.begin(), files.end(), is_library), 1);
    const std::string include = prefix.file("include/tarvo");
    std::vector<std::string> headers;
    files_below(include, "", &headers);
    // The exact list, so a second header that slips into the installation fails the test.
    EXPECT_EQ(headers, std::vector<std::string>{"tarvo.h"});
    // An include in quotes would point to a header of the project that users of the installed
    // files do not have.
    EXPECT_EQ(read_file(include + "/tarvo.h").find("#include \""), std::string::npos);
    std::string program = prefix.file("align_example");
    // The include path and the library both lie under the prefix, so the example cannot lean on
    // the source tree's headers. The order matters to linkers that resolve from left to right: the
    // source first, then the library it uses, then zlib, which the library may need.
    std::vector<std::string> compile = {"-std=c++17", "-I", include,
                                        TARVO_EXAMPLES "/align_example.cpp", prefix.file(*library),
                                        "-pthread", "-lz", "-o", program};
    // Added only when not empty, since an empty argument would reach the compiler as a file name.
    // The value is passed as one argument, so it can carry a single flag.
    if (*TARVO_CXX_FLAGS) compile.push_back(TARVO_CXX_FLAGS);   // a sanitizer build's runtime
    RunResult built = run_program(TARVO_CXX, compile);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    RunResult run = run_program(program, {TARVO_EXAMPLES "/network1.gw", TARVO_EXAMPLES "/network2.gw"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("generations 40 score "), std::string::npos) << run.out;
}

}  // namespace
