// Tests of the line reader, whitespace trimming, the file tests, the checked
// closing of output files, the random generator and the signal handler.
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/line_source.h"
#include "base/path_test.h"
#include "base/read_line.h"
#include "base/rng.h"
#include "base/stop.h"
#include "base/whitespace.h"
#include "test_support.h"

namespace {

// A stream positioned at the start of the given bytes, backed by a real file.
FILE *stream_with(const std::string &content) {
    FILE *f = tmpfile();
    if (!f) return nullptr;
    fwrite(content.data(), 1, content.size(), f);
    rewind(f);
    return f;
}

const char *const kNull = "<null>";

// One read_line call as the test expects it: the text returned (kNull for a
// null result) and the least size the returned block must have.
struct ExpectedLine {
    std::string text;
    size_t min_block;
};

struct ReadLineCase {
    const char *name;
    std::string input;
    std::vector<ExpectedLine> calls;   // a final null call is always checked too
};

std::string chars(size_t n, char c = 'x') { return std::string(n, c); }

std::vector<ReadLineCase> read_line_cases() {
    return {
        {"leading blanks kept, trailing blank/tab/LF cut", "  a b \t\n", {{"  a b", 1024}}},
        {"other trailing whitespace cut", "abc \r\v\f\n", {{"abc", 1024}}},
        {"bytes of 128 and above are no whitespace", "\xa0" "a\x85\n", {{"\xa0" "a\x85", 1024}}},
        {"1022 characters fit one piece", chars(1022) + "\n", {{chars(1022), 1024}}},
        {"1023 characters need a second piece", chars(1023) + "\n", {{chars(1023), 2048}}},
        {"1023 characters then trailing blanks", chars(1023) + "  \n", {{chars(1023), 2048}}},
        {"2046 characters, line feed alone in the third piece", chars(2046) + "\n",
         {{chars(2046), 3072}}},
        {"3000 characters", chars(3000) + "\n", {{chars(3000), 3072}}},
        {"long line then a short one", chars(3000, 'y') + "\nz\n",
         {{chars(3000, 'y'), 3072}, {"z", 1024}}},
        {"blank lines give null, reading goes on", "a\n\nb\n \t \nc\n",
         {{"a", 1024}, {kNull, 0}, {"b", 1024}, {kNull, 0}, {"c", 1024}}},
        {"last line without line feed", "x\ny", {{"x", 1024}, {"y", 2048}}},
        {"last long line without line feed", chars(1500), {{chars(1500), 2048}}},
        {"empty input", "", {}},
        {"whitespace only at the end", "a\n   ", {{"a", 1024}}},
    };
}

TEST(ReadLine, ReturnsEachLineTrimmed) {
    for (const ReadLineCase &c : read_line_cases()) {
        SCOPED_TRACE(c.name);
        FILE *f = stream_with(c.input);
        ASSERT_NE(f, nullptr);
        for (size_t i = 0; i < c.calls.size(); i++) {
            SCOPED_TRACE("call " + std::to_string(i + 1));
            char *line = read_line(f);
            if (c.calls[i].text == kNull) {
                EXPECT_EQ(line, nullptr);
                continue;
            }
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(std::string(line), c.calls[i].text);
            EXPECT_GE(malloc_usable_size(line), c.calls[i].min_block);
            free(line);
        }
        EXPECT_EQ(read_line(f), nullptr);
        EXPECT_TRUE(feof(f));
        EXPECT_FALSE(ferror(f));
        EXPECT_EQ(read_line(f), nullptr);
        fclose(f);
    }
}

TEST(ReadLine, ReadErrorGivesNullWithErrorIndicator) {
    TempDir dir;
    FILE *f = fopen(dir.path.c_str(), "r");   // a directory opens, but cannot be read
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_line(f), nullptr);
    EXPECT_TRUE(ferror(f));
    fclose(f);
}

struct TrimCase {
    const char *name;
    std::string input;
    size_t offset;          // where the returned pointer points
    std::string result;     // the string at the returned pointer
    std::string buffer;     // the whole buffer afterwards, up to its first NUL
};

TEST(TrimWhitespace, CutsTrailingAndSkipsLeading) {
    const std::vector<TrimCase> cases = {
        {"three blanks unchanged", "   ", 3, "", "   "},
        {"empty string", "", 0, "", ""},
        {"tab, abc, line feed", "\tabc\n", 1, "abc", "\tabc"},
        {"inner blanks kept", "  a b \r\n", 2, "a b", "  a b"},
        {"no whitespace", "x", 0, "x", "x"},
        {"only vertical tab and form feed", "\v\f", 2, "", "\v\f"},
        {"bytes of 128 and above kept", "\xa0 z \xa0", 0, "\xa0 z \xa0", "\xa0 z \xa0"},
    };
    for (const TrimCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buf(c.input.begin(), c.input.end());
        buf.push_back('\0');
        char *p = trimwhitespace(buf.data());
        EXPECT_EQ((size_t)(p - buf.data()), c.offset);
        EXPECT_EQ(std::string(p), c.result);
        EXPECT_EQ(std::string(buf.data()), c.buffer);
    }
}

TEST(FileTests, IsDirAndFileExists) {
    TempDir dir;
    write_file(dir.file("plain"), "x");
    ASSERT_EQ(symlink(dir.path.c_str(), dir.file("to_dir").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("plain").c_str(), dir.file("to_file").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
    struct Case {
        std::string path;
        int dir, exists;
    };
    const std::vector<Case> cases = {
        {dir.file("missing"), -1, 0},  {dir.file("plain"), 0, 1},   {dir.path, 1, 1},
        {dir.file("to_dir"), 1, 1},    {dir.file("to_file"), 0, 1}, {dir.file("dangling"), -1, 0},
        {dir.file("plain/below"), -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_dir(c.path.c_str()), c.dir);
        EXPECT_EQ(file_exists(c.path.c_str()), c.exists);
    }
}

}  // namespace


namespace {

TEST(Rng, StreamsRepeatAndDifferByKey) {
    tv_rng a, b, c;
    tv_rng_stream(&a, 42, 3, 7);
    tv_rng_stream(&b, 42, 3, 7);
    tv_rng_stream(&c, 42, 3, 8);
    int same_as_c = 0;
    for (int i = 0; i < 100; i++) {
        uint64_t x = tv_rng_next(&a);
        EXPECT_EQ(x, tv_rng_next(&b));
        same_as_c += x == tv_rng_next(&c);
    }
    EXPECT_EQ(same_as_c, 0);
}

// The additive generator is the default mode's generator: with the GNU C
// library it must yield what rand() yields after srand(seed), for seeds
// that the clock can give (0 is taken as 1; above 2^31 the first word is
// negative as a signed value).
TEST(Rng, AdditiveGeneratorYieldsTheCLibrarySequence) {
#ifdef __GLIBC__
    for (unsigned seed : {0u, 1u, 2u, 77u, 12345u, 2147483647u, 2147483648u, 3000000001u,
                          4294967295u}) {
        tv_rng r;
        tv_rng_additive_seed(&r, seed);
        srand(seed);
        for (int i = 0; i < 100000; i++) ASSERT_EQ(tv_rand(&r), rand()) << seed << " draw " << i;
    }
#else
    GTEST_SKIP() << "the C library's rand() is not the additive feedback generator here";
#endif
}

TEST(Rng, BelowIsUniformAndInRange) {
    tv_rng r;
    tv_rng_seed(&r, 1);
    int counts[7] = {0};
    for (int i = 0; i < 70000; i++) {
        uint32_t v = tv_rng_below(&r, 7);
        ASSERT_LT(v, 7u);
        counts[v]++;
    }
    for (int k = 0; k < 7; k++) EXPECT_NEAR(counts[k], 10000, 500) << k;
    EXPECT_EQ(tv_rng_below(&r, 1), 0u);
    for (int i = 0; i < 1000; i++) {
        double u = tv_rng_unit(&r);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

}  // namespace

namespace {

// Every line of the bytes as line_source_next hands them out ("<BAD:reason>"
// for a refused line), read from a real file.
std::vector<std::string> source_lines(const std::string &content, size_t limit = 0) {
    FILE *f = stream_with(content);
    std::vector<std::string> lines;
    if (!f) return lines;
    line_source s;
    line_source_begin(&s, f, nullptr, nullptr);
    if (limit) s.length_limit = limit;
    char *line;
    for (line_kind kind; (kind = line_source_next(&s, &line)) != LINE_END;) {
        if (kind == LINE_BAD) {
            lines.push_back(std::string("<BAD:") + s.problem + ">");
            break;
        }
        lines.push_back(line);
    }
    line_source_close(&s, true);
    fclose(f);
    return lines;
}

const size_t kBlock = (size_t)1 << 17;   // the line source's read block

}  // namespace

// Line ends of every kind, also where they meet the end of a read block: a
// CR LF split by the block's end is one line end, a lone CR is one too.
TEST(LineSource, LineEndsOfEveryKindAcrossBlocks) {
    const std::string x(kBlock - 1, 'x');
    struct Case {
        const char *label;
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"LF, CR LF, CR, CR CR LF", "a\nb\r\nc\rd\r\r\ne", {"a", "b", "c", "d", "e"}},
        {"lone CRs make blank lines", "a\r\rb\r", {"a", "", "b"}},
        {"CR LF split by the block end", x + "\r\ny\n", {x, "y"}},
        {"CR at the block end, then text", x + "\ry", {x, "y"}},
        {"CR CR LF across the block end", x + "\r\r\ny", {x, "y"}},
        {"byte-order mark skipped", "\xef\xbb\xbf" "a\n", {"a"}},
        {"byte-order mark only at the start", "a\n\xef\xbb\xbf" "b\n", {"a", "\xef\xbb\xbf" "b"}},
        {"NUL refused on its line", std::string("a\nb\0c\nd\n", 8), {"a", "<BAD:a NUL byte: this is no text file>"}},
        {"gzip inflated", gzip_bytes("a\r\nb\n"), {"a", "b"}},
        {"xz refused", std::string("\xfd" "7zXZ\0\0", 8), {"<BAD:this is xz data: decompress it first (gzip is read as it is)>"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(source_lines(c.content), c.lines);
    }
}

// A line longer than the bound is refused as soon as the bound is passed,
// before the buffer grows to hold it (an endless line from a device would
// take all memory); lines within the bound are read whole.
TEST(LineSource, LineLongerThanTheBoundIsRefusedBeforeItIsBuffered) {
    std::string endless(3 * kBlock, 'a');
    FILE *f = stream_with(endless + "\nb\n");
    ASSERT_NE(f, nullptr);
    line_source s;
    line_source_begin(&s, f, nullptr, nullptr);
    s.length_limit = 1000;
    char *line;
    EXPECT_EQ(line_source_next(&s, &line), LINE_BAD);
    EXPECT_STREQ(s.problem, "a line longer than 1000 bytes (the bound of a line)");
    EXPECT_EQ(s.capacity, kBlock);
    line_source_close(&s, true);
    fclose(f);
    EXPECT_EQ(source_lines(endless + "\nb\n", 4 * kBlock), (std::vector<std::string>{endless, "b"}));
    EXPECT_EQ(LINE_LENGTH_LIMIT, (size_t)256 << 20);
}

// With a refusal set, the source fails itself with the owner's message and
// the line; line numbers count the line ends taken by bytes too.
TEST(LineSource, RefusalNamesTheOwnersMessageAndTheLine) {
    FILE *f = stream_with(std::string("7\r\n8\r9\n\0", 8));
    ASSERT_NE(f, nullptr);
    line_source s;
    line_source_begin(&s, f, nullptr, nullptr);
    line_source_refusal(&s, "Error reading thing: ", "x.txt");
    int v = 0;
    for (int expected : {7, 8, 9}) {
        EXPECT_TRUE(line_source_read_int(&s, &v));
        EXPECT_EQ(v, expected);
    }
    EXPECT_EQ(line_source_line(&s), 3);
    EXPECT_FAILURE(line_source_read_int(&s, &v),
                   "^Error reading thing: x\\.txt\nline 4: a NUL byte: this is no text file\n$");
    line_source_close(&s, true);
    fclose(f);
}

// A stop request's notice makes system calls of its own (here a failing
// write); the code the signal interrupted keeps its errno all the same. In
// a child process, which installs the program's handlers.
TEST(StopHandler, TheInterruptedCodeKeepsItsErrno) {
    auto child = [] {
        stop_install();
        stop_defer();
        stop_on_request([](int) {
            if (write(-1, "x", 1) >= 0) _exit(4);   // sets errno to EBADF
        });
        errno = EDOM;
        raise(SIGTERM);
        if (run_stop_requested() != SIGTERM) exit(2);
        exit(errno == EDOM ? 0 : 3);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}
