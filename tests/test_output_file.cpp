// Result files replace their final name whole: through a temporary file in
// the same folder, never following a link at the final name.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/output_file.h"
#include "test_support.h"

namespace {

int entries(const std::string &dir) {
    int n = 0;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = readdir(d)) n += e->d_name[0] != '.' || std::string(e->d_name).size() > 2;
    closedir(d);
    return n;
}

void write_through(const std::string &path, const char *text, int keep) {
    output_file *o = output_file_open(path.c_str(), keep);
    ASSERT_NE(o, nullptr);
    fputs(text, o->stream);
    output_file_close(o);
}

TEST(OutputFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::string path = dir.file("result.txt");
    write_file(path, "old\n");
    output_file *o = output_file_open(path.c_str(), 0);
    ASSERT_NE(o, nullptr);
    fputs("new\n", o->stream);
    fflush(o->stream);
    EXPECT_EQ(read_file(path), "old\n");   // nothing shows before the close
    EXPECT_EQ(entries(dir.path), 2);
    output_file_close(o);
    EXPECT_EQ(read_file(path), "new\n");
    EXPECT_EQ(entries(dir.path), 1);
    write_through(path, "more\n", 1);
    EXPECT_EQ(read_file(path), "new\nmore\n");
    write_through(dir.file("fresh.txt"), "x\n", 1);   // appending to nothing
    EXPECT_EQ(read_file(dir.file("fresh.txt")), "x\n");
}

TEST(OutputFile, DiscardKeepsTheEarlierResult) {
    TempDir dir;
    std::string path = dir.file("result.txt");
    write_file(path, "good\n");
    output_file *o = output_file_open(path.c_str(), 0);
    ASSERT_NE(o, nullptr);
    fputs("partial", o->stream);
    output_file_discard(o);
    EXPECT_EQ(read_file(path), "good\n");
    EXPECT_EQ(entries(dir.path), 1);
}

TEST(OutputFile, LinkAtTheFinalNameIsReplacedNotFollowed) {
    TempDir dir;
    std::string target = dir.file("precious.txt");
    write_file(target, "keep me\n");
    std::string path = dir.file("result.txt");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    write_through(path, "result\n", 0);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(path), "result\n");
    EXPECT_EQ(read_file(target), "keep me\n");
    // Appending: the link is replaced too, and nothing is read through it.
    std::string log = dir.file("log.txt");
    ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
    write_through(log, "block\n", 1);
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(log), "block\n");
    EXPECT_EQ(read_file(target), "keep me\n");
}

TEST(OutputFile, AppendsGrowTheFileInPlace) {
    TempDir dir;
    std::string path = dir.file("stats.txt");
    write_through(path, "first\n", 0);
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    for (int i = 0; i < 3; i++) write_through(path, "more\n", 1);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);   // no copy renamed over it
    EXPECT_EQ(read_file(path), "first\nmore\nmore\nmore\n");
    EXPECT_EQ(entries(dir.path), 1);
}

TEST(OutputFile, DevicesAreWrittenInPlaceAndFoldersRefused) {
    write_through("/dev/null", "nothing\n", 0);
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    TempDir dir;
    mkdir(dir.file("folder").c_str(), 0755);
    EXPECT_EQ(output_file_open(dir.file("folder").c_str(), 0), nullptr);
    EXPECT_EQ(output_file_open(dir.file("missing/result.txt").c_str(), 0), nullptr);
}

TEST(OutputFile, WriteFailureReportsTheFinalNameAndKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir.file("result.txt");
    write_file(path, "good\n");
    output_file *o = output_file_open(path.c_str(), 0);
    ASSERT_NE(o, nullptr);
    fclose(o->stream);
    o->stream = fopen("/dev/full", "w");
    ASSERT_NE(o->stream, nullptr);
    fputs("x", o->stream);
    EXPECT_FAILURE(output_file_close(o), "^Error writing file: " + path + "\n$");
    EXPECT_EQ(read_file(path), "good\n");
}

}  // namespace

namespace {

// Files written while a set is staged stay under their temporary names
// until the commit puts them all in place; a discard removes them and
// leaves the earlier files. A file written in place (a device) is written
// at once.
TEST(OutputFile, StagedFilesAppearTogetherOrNotAtAll) {
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "discard");
        TempDir dir;
        std::string a = dir.file("a.txt"), b = dir.file("b.txt");
        write_file(a, "old a\n");
        write_file(b, "old b\n");
        output_file_stage_begin();
        write_through(a, "new a\n", 0);
        write_through(b, "new b\n", 0);
        write_through("/dev/null", "in place\n", 0);
        EXPECT_EQ(read_file(a), "old a\n");
        EXPECT_EQ(read_file(b), "old b\n");
        EXPECT_EQ(entries(dir.path), 4);   // two temporary files beside them
        output_file_stage_end();
        write_through(dir.file("record.txt"), "at once\n", 0);   // after the end: renamed at once
        EXPECT_EQ(read_file(dir.file("record.txt")), "at once\n");
        if (commit) output_file_stage_commit();
        else output_file_stage_discard();
        EXPECT_EQ(read_file(a), commit ? "new a\n" : "old a\n");
        EXPECT_EQ(read_file(b), commit ? "new b\n" : "old b\n");
        EXPECT_EQ(entries(dir.path), 3);
    }
}

// An append that fails (here beyond a file-size limit, which cuts the
// write short) is cut back to the length the log had before it.
TEST(OutputFile, AFailedAppendIsCutBack) {
    TempDir dir;
    std::string log = dir.file("log.txt");
    write_file(log, "block 1\n");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {12, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    output_file *o = output_file_open(log.c_str(), 1);
    bool opened = o != nullptr;
    if (opened) {
        EXPECT_EQ(o->start_length, 8);
        fputs("block 2 is longer than the limit\n", o->stream);
        EXPECT_FAILURE(output_file_close(o), "^Error writing file: " + log + "\n$");
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);
    ASSERT_TRUE(opened);
    EXPECT_EQ(read_file(log), "block 1\n");
}

}  // namespace
