// The pieces of `tarvo align` below the command line: the names of its file
// set and its default prefix, the summary's two forms, JSON text, and the
// processors a process may use under a cgroup quota.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/cpu_count.h"
#include "base/json_text.h"
#include "run/file_set.h"
#include "run/summary.h"
#include "run/options.h"
#include "test_support.h"

namespace {

TEST(FileSet, DefaultPrefixIsBothStemsWithoutFolderAndExtensions) {
    const struct {
        const char *source, *target, *prefix;
    } cases[] = {
        {"yeast.txt", "human.txt", "yeast_to_human"},
        {"data/worm.sif.gz", "/abs/fly.edges", "worm_to_fly"},
        {"a.b.csv", "c.gw", "a.b_to_c"},
        {"x.el.gz", "y.tsv", "x_to_y"},
        {"plain", "other.gz", "plain_to_other"},
        {"twice.txt.txt", "dot.", "twice.txt_to_dot."},
        {".txt", "n.TXT", ".txt_to_n.TXT"},   // nothing would be left; case matters
    };
    for (const auto &c : cases)
        EXPECT_EQ(run_default_prefix(c.source, c.target), c.prefix) << c.source << " " << c.target;
}

// The lists are compared in order, so moving a name within a set fails here as much as renaming
// it.
TEST(FileSet, NamesOfTheClassicAndTheAlignSet) {
    tarvo_options o;
    o.output_prefix = "out/p";
    EXPECT_EQ(run_file_names(&o),
              (std::vector<std::string>{"out/p_checkpoint", "out/p_run.txt", "out/p_params.txt",
                                        "out/p_final_stats.txt", "out/p_final_alignment.txt",
                                        "out/p_final_visualize.sif"}));
    // A nonzero frequency turns the statistics name from p_final_stats.txt into p_stats.txt.
    o.output_frequency = 2;
    EXPECT_EQ(run_file_name(&o, RUN_FILE_STATS), "out/p_stats.txt");
    o.file_set = TARVO_FILES_ALIGN;
    EXPECT_EQ(run_file_names(&o),
              (std::vector<std::string>{"out/p.checkpoint", "out/p.run.txt", "out/p.alignment.tsv",
                                        "out/p.conserved.sif", "out/p.summary.tsv"}));
    // The JSON summary takes the place of the table as the last name of the set.
    o.summary_json = 1;
    EXPECT_EQ(run_file_names(&o).back(), "out/p.summary.json");
    // A kind of file that the chosen set doesn't have gets an empty name; the align set has no
    // parameters file.
    EXPECT_EQ(run_file_name(&o, RUN_FILE_PARAMETERS), "");
}

// The values are picked to strain the writers: a tab and quotes in the names, two scores that are
// NAN, and a seed at the top of its range.
run_summary sample() {
    run_summary s = {};
    s.source = "dir/g\t1.txt";
    s.target = "h \"2\".txt";
    s.measure = "S3";
    s.s3 = 0.5f;
    s.ec = 1.0f;
    s.ics = NAN;
    s.lccs_vertices = 7;
    s.lccs_edges = 9;
    s.node_score = NAN;
    s.node_correctness = 0.25f;
    // This is 2^64 - 1. Printed as a signed number it would become -1, and a double would round it
    // to 2^64.
    s.seed = 18446744073709551615ULL;
    s.threads = 4;
    s.generations = 12;
    s.seconds = 1.5;
    s.peak_memory_kib = 2048;
    s.version = "1.2.3";
    return s;
}

TEST(Summary, TableAndJsonOfOneRun) {
    TempDir dir;
    run_summary s = sample();
    summary_write_tsv(&s, dir.file("s.tsv").c_str());
    summary_write_json(&s, dir.file("s.json").c_str());
    // A raw tab in a name would start a new column and shift the rest of the row, so it is written
    // as a question mark. Quotes have no meaning here and stay; NAN becomes NA.
    EXPECT_EQ(read_file(dir.file("s.tsv")),
              "source\ttarget\tmeasure\tS3\tEC\tICS\tLCCS_vertices\tLCCS_edges\tnode_score\t"
              "node_correctness\tseed\tthreads\tgenerations\tseconds\tpeak_memory_kib\tversion\n"
              "dir/g?1.txt\th \"2\".txt\tS3\t0.500000\t1.000000\tNA\t7\t9\tNA\t0.250000\t"
              "18446744073709551615\t4\t12\t1.500\t2048\t1.2.3\n");
    // JSON can keep the tab as an escape, so the name survives intact. It has no NAN, hence null.
    EXPECT_EQ(read_file(dir.file("s.json")),
              "{\"source\": \"dir/g\\u00091.txt\", \"target\": \"h \\\"2\\\".txt\", \"measure\": "
              "\"S3\", \"S3\": 0.500000, \"EC\": 1.000000, \"ICS\": null, \"LCCS_vertices\": 7, "
              "\"LCCS_edges\": 9, \"node_score\": null, \"node_correctness\": 0.250000, \"seed\": "
              "18446744073709551615, \"threads\": 4, \"generations\": 12, \"seconds\": 1.500, "
              "\"peak_memory_kib\": 2048, \"version\": \"1.2.3\"}\n");
    // The report line gives the seconds to one decimal, where both files give three.
    EXPECT_EQ(summary_report(&s, "p"),
              "S3 0.500000 EC 1.000000 ICS NA LCCS 7 vertices 9 edges node_correctness 0.250000; "
              "12 generations in 1.5 s; written to p.*");
}

TEST(Summary, AnUnwritableSummaryFails) {
    run_summary s = sample();
    EXPECT_FAILURE(summary_write_tsv(&s, "/nonexistent-folder/s.tsv"),
                   "^Couldn't open file: /nonexistent-folder/s.tsv\n$");
}

TEST(JsonText, StringsAndNumbers) {
    EXPECT_EQ(json_string("plain"), "\"plain\"");
    EXPECT_EQ(json_string("a\"b\\c\nd\x7f"), "\"a\\\"b\\\\c\\u000ad\\u007f\"");
    // Bytes of a UTF-8 character pass through unchanged.
    EXPECT_EQ(json_string("\xc3\xa9"), "\"\xc3\xa9\"");
    EXPECT_EQ(json_number(0.1234567, 6), "0.123457");
    EXPECT_EQ(json_number(3, 0), "3");
    EXPECT_EQ(json_number(NAN, 6), "null");
    EXPECT_EQ(json_number(INFINITY, 6), "null");
}

// A cgroup file system under a temporary folder.
struct FakeCgroups {
    TempDir dir;
    // Creates the folder one level at a time, because mkdir doesn't make missing parents, then
    // writes the file into the deepest one.
    void put(const std::string &folder, const std::string &file, const std::string &text) {
        std::string path = dir.path;
        size_t from = 0;
        // With <=, an empty folder still gets one pass, which adds only a slash, so the file lands
        // in the root group. After the last part, from is size + 1 and the loop ends.
        while (from <= folder.size()) {
            size_t slash = folder.find('/', from);
            if (slash == std::string::npos) slash = folder.size();
            path += "/" + folder.substr(from, slash - from);
            // The result is ignored because the folder often exists already, as when the quota and
            // period files share one.
            mkdir(path.c_str(), 0755);
            from = slash + 1;
        }
        write_file(path + "/" + file, text);
    }
};

// The limit is quota divided by period, rounded up: 250000 / 100000 is 2.5, giving 3. The tightest
// group on the path wins, so a parent at 1 overrides a child at 4. 0 means no limit was found.
TEST(CpuCount, QuotaOfTheGroupAndTheGroupsAboveIt) {
    const struct {
        const char *name;
        std::vector<std::vector<std::string>> files;   // folder, file, content
        // Lines have the form id:controllers:path. In the v1 quota case the cpu,cpuacct line must
        // be picked, not the memory line before it.
        const char *self;
        int limit;
    } cases[] = {
        {"v2 without quota", {{"top/job", "cpu.max", "max 100000\n"}}, "0::/top/job\n", 0},
        {"v2 quota of 2.5 processors: 3", {{"top/job", "cpu.max", "250000 100000\n"}},
         "0::/top/job\n", 3},
        {"v2 parent tighter than the group",
         {{"top", "cpu.max", "100000 100000\n"}, {"top/job", "cpu.max", "400000 100000\n"}},
         "0::/top/job\n", 1},
        {"v2 root group", {{"", "cpu.max", "200000 100000\n"}}, "0::/\n", 2},
        {"v1 quota", {{"cpu,cpuacct/batch", "cpu.cfs_quota_us", "300000\n"},
                      {"cpu,cpuacct/batch", "cpu.cfs_period_us", "100000\n"}},
         "4:memory:/x\n3:cpu,cpuacct:/batch\n0::/\n", 3},
        {"v1 without quota", {{"cpu/batch", "cpu.cfs_quota_us", "-1\n"},
                              {"cpu/batch", "cpu.cfs_period_us", "100000\n"}},
         "2:cpu:/batch\n", 0},
        {"no cgroup files at all", {}, "0::/nowhere\n", 0},
        {"garbage lines", {}, "nonsense\n::\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case keeps one case's quota files from limiting the next.
        FakeCgroups fs;
        for (const auto &f : c.files) fs.put(f[0], f[1], f[2]);
        EXPECT_EQ(cgroup_cpu_limit(fs.dir.path.c_str(), c.self), c.limit);
    }
}

TEST(CpuCount, AtLeastOneAndNoMoreThanTheAffinityMask) {
    cpu_set_t set;
    // Stops the test on failure, since the mask would otherwise be read uninitialized below.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int n = usable_cpu_count();
    EXPECT_GE(n, 1);
    // Only an upper bound, because a cgroup quota on the test machine can push the count below the
    // mask.
    EXPECT_LE(n, CPU_COUNT(&set));
}

}  // namespace
