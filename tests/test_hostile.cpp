// Bad input files of every kind, for every file the program reads, fed to
// the built program: each run must either be refused with status 1 and a
// message naming the file, or, where the input is valid, complete correctly.
// A crash, a sanitizer report, a hang (a 60 s timeout) or a silently wrong
// result fails the row.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Which input of the run the row's file stands for.
enum class In {
    Source,      // -G
    Target,      // -H
    List,        // -i, the initial population list
    Aligned,     // an alignment file named by the -i list
    Similarity,  // -d
    Output,      // a file the run writes (the row makes a directory of that name)
};

// Every run: a 3-vertex source g.txt (edges a-b, b-c), a 4-vertex target
// h.txt (edges x-y, y-z, z-w), two members, one generation.
const char kSource[] = "a b\nb c\n";
// Four vertices against the source's three: the target may not be the smaller network, and the
// similarity rows need one value for each of the 3*4 = 12 source-target pairs.
const char kTarget[] = "x y\ny z\nz w\n";
// Aligns the source path onto the target path: every source edge is kept,
// so S3 = 1 for this member, and elitism keeps it to the end.
const char kGoodAlignment[] = "a x\nb y\nc z\n";
const char kLeda[] = "LEDA.GRAPH\nstring\nshort\n-2\n";

// One input file and what the run must do with it. An empty refusal list means the run must
// complete, and run_problems judges it; otherwise refusal_problems does. The builders below fill
// the fields by position, so a field added in the middle or moved must be changed in each of them.
struct Row {
    std::string what;
    // Decides in prepare which option the file is passed with, and in the checks whether the
    // counts belong to the source or the target network.
    In input;
    std::string name;      // file (or directory) name in the run directory
    std::string content;   // bytes of the file; unused for a directory
    // When set, prepare makes a directory of this name in place of a file.
    bool directory;
    // Refusal: the whole standard error must be one of these texts, or for
    // the writers' open failures standard output must end with the first.
    std::vector<std::string> refusal;
    // Correct run: the counts of the network under test, the final score and
    // node score ("" when not determined).
    int vertices, edges;
    // Compared as text with what the program prints, so six decimals are part of the value:
    // "1.000000", not "1".
    std::string score, node_score;
    // Appended after the standard options, so a row can override one of them, such as -p 2 with -p
    // 4.
    std::vector<std::string> extra;   // further options (the last value counts)
    int merged = 0;                   // repeated edges the load reports merged
    std::string warning;              // standard error of a correct run ("@": the file)
};

// "@" in a message stands for the row's file name.
std::string named(std::string text, const std::string &name) {
    // The search starts again from the front after each replacement, so a name must not itself
    // contain "@": it would be found and replaced without end.
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, name);
    // The line feed belongs to the expected text because standard error is compared whole. For a
    // two-line message it ends the second line; why() supplies the one between.
    return text + "\n";
}

// Several messages are alternatives, of which one must match in full; they are not lines of one
// report. The list must not be empty, since an empty one would turn the row into a correct run.
Row refused(const std::string &what, In in, const std::string &name, const std::string &content,
            const std::vector<std::string> &messages) {
    Row r{what, in, name, content, false, {}, -1, -1, "", "", {}, 0, ""};
    for (const auto &m : messages) r.refusal.push_back(named(m, name));
    return r;
}

// Takes a single message, because refused_dir rows have one possible outcome. The empty content is
// never written: prepare looks at the directory flag first.
Row refused_dir(const std::string &what, In in, const std::string &name, const std::string &message) {
    Row r = refused(what, in, name, "", {message});
    r.directory = true;
    return r;
}

// A valid network file: a correct run that reports these counts.
Row loads(const std::string &what, In in, const std::string &name, const std::string &content,
          int vertices, int edges) {
    // Counts of 0 or more switch on the check of the load report in run_problems; the empty score
    // texts leave the scores open, apart from the test for nan and inf.
    return Row{what, in, name, content, false, {}, vertices, edges, "", "", {}, 0, ""};
}

// A valid file of another input: a correct run with this final score and
// node score ("" when not fixed).
Row runs(const std::string &what, In in, const std::string &name, const std::string &content,
         const std::string &score, const std::string &node_score = "") {
    // The counts of -1 switch off the load report check: the networks in such a run are the
    // standard ones.
    return Row{what, in, name, content, false, {}, -1, -1, score, node_score, {}, 0, ""};
}

// Like warns and merging, takes a row by value and returns the changed copy, so the modifiers can
// be wrapped round a builder inside a table.
Row with(Row r, const std::vector<std::string> &extra) {
    r.extra = extra;
    return r;
}

// The name is taken from the row itself, so "@" in the warning is replaced by the file name the
// row was built with.
Row warns(Row r, const std::string &warning) {
    r.warning = named(warning, r.name);
    return r;
}

// Sets the number for the "Merged" line that run_problems expects directly after the network's own
// load line.
Row merging(Row r, int merged) {
    r.merged = merged;
    return r;
}

// 700 bytes of high bytes and NULs, without whitespace or digits, starting
// with a high byte: no reader can take it for text.
std::string garbage() {
    std::string s;
    for (int i = 0; i < 700; i++) s += i % 50 == 49 ? '\0' : (char)(0x80 + (i * 37) % 128);
    return s;
}

// The NUL is built by length, since a literal holding just a NUL would be read as an empty C
// string and add nothing. For the same reason before and after are std::string: their length does
// not depend on a terminator.
std::string nul(const std::string &before, const std::string &after) {
    return before + std::string(1, '\0') + after;
}

// Grows the text by one byte for each line feed, so byte offsets worked out for the original do
// not hold for the result.
std::string crlf(const std::string &text) {
    std::string s;
    for (char c : text) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return s;
}

// Replaces byte for byte, which leaves a text without a single line feed: a reader that ends lines
// at line feeds alone would see one long line.
std::string cr(const std::string &text) {
    std::string s = text;
    for (char &c : s)
        if (c == '\n') c = '\r';
    return s;
}

// Drops the last byte whatever it is, so the text should end in a line feed. Network rows also use
// it to reopen a first line, so that a NUL can be put inside its last name.
std::string chop(const std::string &text) { return text.substr(0, text.size() - 1); }

// Long enough to overrun a fixed line buffer of usual size. Where such a name is accepted or
// echoed, it is expected back whole, not cut.
const std::string kHuge(100000, 'q');

// The counts are texts, not numbers, so that a row can declare one that is negative, does not fit
// an int or disagrees with the lines that follow. Vertices and edges must bring their own line
// feeds; the counts get theirs here.
std::string leda_net(const std::string &vertex_count, const std::string &vertices,
                     const std::string &edge_count, const std::string &edges) {
    return kLeda + vertex_count + "\n" + vertices + edge_count + "\n" + edges;
}
const std::string kLedaVertices = "|{a}|\n|{b}|\n|{c}|\n";
// Endpoints are vertex numbers counted from 1, so this is the path a-b, b-c: the same network as
// kSource.
const std::string kLedaEdges = "1 2 0 |{}|\n2 3 0 |{}|\n";
// Built at start-up from the two strings above, so it must stay below them: within one source file
// such objects are initialised in the order of their definition.
const std::string kLedaGood = leda_net("3", kLedaVertices, "2", kLedaEdges);

// Every source-target pair with one value, name/name/value or dense.
std::string csv_all(const std::string &value) {
    std::string s;
    for (const char *a : {"a", "b", "c"})
        for (const char *x : {"x", "y", "z", "w"}) s += std::string(a) + "," + x + "," + value + "\n";
    return s;
}
// Header and count are independent, so a row can make them disagree. Values stand four to a line:
// 11 leave the last line open, 13 start a fourth one.
std::string dense_all(const std::string &value, int count = 12, const std::string &header = "3 4") {
    std::string s = header + "\n";
    for (int i = 0; i < count; i++) s += value + (i % 4 == 3 ? "\n" : " ");
    return s;
}

// Takes a float so that the expected text shows the rounding of single precision: 3e38 has no
// exact float, so its "%f" text is not a 3 followed by zeros. Such a value prints 39 digits, a
// point and 6 decimals, 46 characters, well within the buffer.
std::string printed(float x) {
    char buf[128];
    snprintf(buf, sizeof buf, "%f", x);
    return buf;
}

// Heads the refusals of LEDA networks; SIF and edge lists use kNamed instead. The reason follows
// on a line of its own, joined by why().
const char kFormat[] = "File format error in network file: @";
// This text and the next are second alternatives for the rows with a count of 2147483647. Whether
// so large an allocation succeeds depends on the machine: if it does, the reader goes on and fails
// at a line of the file instead.
const char kVertexSet[] = "Error allocating vertex set by name/number. Not enough memory?";
const char kEdgeSet[] = "Error allocating edge set. Not enough memory?";
const char kNamed[] = "Error reading network file: @";
// An alignment file is reported with "./" before the name given in the list, hence "./@" here and
// in the other alignment messages.
const char kAlnFormat[] = "File format error in alignment file: ./@";
const char kList[] = "Error reading population file: @";
const char kMatrix[] = "Error reading matrix file: @";
// For files whose first NUL lies before any line end; rows with a NUL further on spell out their
// own line number.
const char kNul1[] = "line 1: a NUL byte: this is no text file";
const char kIsDir[] = "line 1: read error: Is a directory";
const char kNoEdges[] = "Warning: network @ has no edges; its edge scores are 0";

// A message line and the line that names where and why.
std::string why(const std::string &message, const std::string &reason) { return message + "\n" + reason; }

// Expected after the kNoEdges warning when the target file is empty: the network loads with 0
// vertices, and the comparison with the 3 source vertices then ends the run. The text is compared
// byte for byte.
const char kTooSmall[] =
    "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2";

// Rows for the three network formats, as source and as target.
std::vector<Row> network_rows() {
    const In S = In::Source, T = In::Target;
    std::vector<Row> rows = {
        refused("LEDA binary garbage", S, "bad.gw", garbage(), {why(kFormat, "line 1: a NUL byte: this is no text file")}),
        refused("LEDA NUL inside a name", S, "nul.gw", leda_net("3", nul("|{a", "q}|\n") + "|{b}|\n|{c}|\n", "2", kLedaEdges), {why(kFormat, "line 6: a NUL byte: this is no text file")}),
        refused("LEDA NUL at a vertex line start", S, "nul.gw", leda_net("3", nul("", "|{a}|\n") + "|{b}|\n|{c}|\n", "2", kLedaEdges), {why(kFormat, "line 6: a NUL byte: this is no text file")}),
        refused("LEDA NUL at an edge line start", S, "nul.gw", leda_net("3", kLedaVertices, "2", nul("", "1 2 0\n") + "2 3 0\n"), {why(kFormat, "line 10: a NUL byte: this is no text file")}),
        refused("LEDA truncated in the header", S, "t.gw", "LEDA.GRAPH\nstr", {why(kFormat, "line 2: the file ends before the vertex count")}),
        refused("LEDA truncated among the vertices", S, "t.gw", kLeda + std::string("3\n|{a}|\n"), {why(kFormat, "line 6: the file ends after 1 of 3 vertex lines")}),
        refused("LEDA truncated among the edges", S, "t.gw", leda_net("3", kLedaVertices, "2", "1 2 0 |{}|\n"), {why(kFormat, "line 10: the file ends after 1 of 2 edge lines")}),
        refused("LEDA vertex count 2147483647", S, "big.gw", leda_net("2147483647", kLedaVertices, "2", kLedaEdges),
                {why(kFormat, "line 9: a vertex line without |{name}|"), kVertexSet}),
        refused("LEDA vertex count 99999999999", S, "big.gw", leda_net("99999999999", kLedaVertices, "2", kLedaEdges), {why(kFormat, "line 5: vertex count 99999999999 is too large")}),
        // a negative count is named, not taken for a failed allocation
        refused("LEDA negative vertex count", S, "neg.gw", leda_net("-5", kLedaVertices, "2", kLedaEdges), {why(kFormat, "line 5: vertex count -5 is negative")}),
        refused("LEDA edge count 2147483647", S, "big.gw", leda_net("3", kLedaVertices, "2147483647", kLedaEdges),
                {why(kFormat, "line 11: the file ends after 2 of 2147483647 edge lines"), kEdgeSet}),
        refused("LEDA edge count 99999999999", S, "big.gw", leda_net("3", kLedaVertices, "99999999999", kLedaEdges), {why(kFormat, "line 9: edge count 99999999999 is too large")}),
        refused("LEDA negative edge count", S, "neg.gw", leda_net("3", kLedaVertices, "-1", kLedaEdges), {why(kFormat, "line 9: edge count -1 is negative")}),
        refused("LEDA endpoint above the vertex count", S, "e.gw", leda_net("3", kLedaVertices, "1", "1 4 0 |{}|\n"), {why(kFormat, "line 10: endpoint 4 is not a vertex number from 1 to 3")}),
        refused("LEDA endpoint 0", S, "e.gw", leda_net("3", kLedaVertices, "1", "0 1 0 |{}|\n"), {why(kFormat, "line 10: endpoint 0 is not a vertex number from 1 to 3")}),
        refused("LEDA endpoints separated by a tab", S, "e.gw", leda_net("3", kLedaVertices, "1", "1\t2\n"), {why(kFormat, "line 10: endpoint \"1\t2\" is not a whole number")}),
        loads("LEDA 100 KB name is read whole", S, "huge.gw", leda_net("3", "|{" + kHuge + "}|\n|{b}|\n|{c}|\n", "2", kLedaEdges), 3, 2),
        refused("LEDA vertex line without |{ }|", S, "plain.gw", leda_net("3", "|{a}|\nb\n|{c}|\n", "2", kLedaEdges), {why(kFormat, "line 7: a vertex line without |{name}|")}),
        refused("LEDA empty file", S, "empty.gw", "", {why(kFormat, "line 1: the file ends before the vertex count")}),
        refused_dir("LEDA directory", S, "dir.gw", why(kFormat, kIsDir)),
        loads("LEDA CRLF", S, "crlf.gw", crlf(kLedaGood), 3, 2),
        loads("LEDA without a final line feed", S, "nolf.gw", chop(kLedaGood), 3, 2),
        refused("LEDA duplicate names are refused", S, "dup.gw", leda_net("3", "|{a}|\n|{a}|\n|{b}|\n", "2", kLedaEdges),
                {"Vertex name given twice in network file @: a"}),
        merging(loads("LEDA repeated edges and loops are merged", S, "rep.gw",
                      leda_net("3", kLedaVertices, "6", kLedaEdges + "2 1\n3 3\n3 2\n3 3\n"), 3, 3), 3),
        refused("LEDA garbage as target", T, "bad.gw", garbage(), {why(kFormat, "line 1: a NUL byte: this is no text file")}),
        loads("LEDA CR line ends", S, "cr.gw", "h\rh\rh\rh\r3\r|{a}|\r|{b}|\r|{c}|\r2\r1 2\r2 3\r", 3, 2),
        loads("LEDA with a byte-order mark", S, "bom.gw", "\xef\xbb\xbf" + kLedaGood, 3, 2),
        refused("LEDA endpoint 1.9", S, "e.gw", leda_net("3", kLedaVertices, "1", "1.9 2\n"),
                {why(kFormat, "line 10: endpoint \"1.9\" is not a whole number")}),
        refused("LEDA endpoint 1e999", S, "e.gw", leda_net("3", kLedaVertices, "1", "1 1e999\n"),
                {why(kFormat, "line 10: endpoint \"1e999\" is not a whole number")}),
        loads("LEDA CRLF as target", T, "crlf.gw", crlf(leda_net("4", "|{x}|\n|{y}|\n|{z}|\n|{w}|\n", "3", "1 2\n2 3\n3 4\n")), 4, 3),
    };
    // The two named formats share their failure modes.
    struct Named { const char *label, *ext; std::string good, target, huge, dups, truncated, truncated_reason; int dup_edges; };
    const Named formats[] = {
        {"SIF", ".sif", "a pp b\nb pp c\n", "x pp y\ny pp z\nz pp w\n", "a pp " + kHuge + "\nb pp a\n", "a pp b\nb pp a\nb pp c\n", "a pp b\nb pp",
         "line 2: 2 fields; a SIF line holds a source, an interaction type and one or more targets", 2},
        {"edge list", ".txt", "a b\nb c\n", kTarget, "a " + kHuge + "\nb a\n", "a b\nb a\nb c\n", "a b\nb",
         "line 2: one name; an edge needs two, a source and a target", 2},
    };
    for (const Named &f : formats) {
        const std::string L = f.label, e = f.ext;
        const std::string first = f.good.substr(0, f.good.find('\n') + 1);
        const std::string second = f.good.substr(first.size());
        // The empty and comments-only rows expect 0 vertices as well as 0 edges, so run_problems
        // then wants an alignment without lines. As a target, the same empty file is refused, so
        // the warning becomes the first line of the expected refusal.
        std::vector<Row> more = {
            refused(L + " binary garbage", S, "bad" + e, garbage(), {why(kNamed, kNul1)}),
            refused(L + " NUL at a line start", S, "nul" + e, first + nul("", second), {why(kNamed, "line 2: a NUL byte: this is no text file")}),
            refused(L + " NUL inside a name", S, "nul" + e, nul(chop(first), "q\n") + second, {why(kNamed, kNul1)}),
            refused(L + " truncated line", S, "t" + e, f.truncated, {why(kNamed, f.truncated_reason)}),
            refused_dir(L + " directory", S, "dir" + e, why(kNamed, kIsDir)),
            loads(L + " CRLF", S, "crlf" + e, crlf(f.good), 3, 2),
            loads(L + " without a final line feed", S, "nolf" + e, chop(f.good), 3, 2),
            loads(L + " 100 KB name", S, "huge" + e, f.huge, 3, 2),
            merging(loads(L + " repeated connections are merged", S, "dup" + e, f.dups, 3, f.dup_edges), 1),
            // an empty network is taken, with a warning, and scores 0 (never nan)
            warns(loads(L + " empty file: an empty network", S, "empty" + e, "", 0, 0), kNoEdges),
            loads(L + " gzip data", S, "packed" + e + ".gz", gzip_bytes(f.good), 3, 2),
            loads(L + " CR line ends", S, "cr" + e, cr(f.good), 3, 2),
            loads(L + " byte-order mark", S, "bom" + e, "\xef\xbb\xbf" + f.good, 3, 2),
            refused(L + " GraphML", S, "x" + e, "<?xml version=\"1.0\"?>\n<graphml>\n",
                    {why(kNamed, "line 1: this looks like GraphML: convert it to an edge list")}),
            warns(loads(L + " comments only: an empty network", S, "comments" + e, "# a\n# b\n", 0, 0), kNoEdges),
            refused(L + " garbage as target", T, "bad" + e, garbage(), {why(kNamed, kNul1)}),
            loads(L + " CRLF as target", T, "crlf" + e, crlf(f.target), 4, 3),
            refused(L + " empty target: smaller than the source", T, "empty" + e, "",
                    {std::string(kNoEdges) + "\n" + kTooSmall}),
        };
        rows.insert(rows.end(), more.begin(), more.end());
    }
    // In the .csv row the counts also test the quotes: were they kept as part of a name, b and "b"
    // would be two vertices and the total 4, not 3. Counting the third field as a name would raise
    // it too.
    std::vector<Row> edge_lists = {
        // a tab-separated edge list whose names hold blanks: a triangle, not a star
        loads("edge list split at tabs", S, "tri.txt", "protein A\tprotein B\nprotein B\tprotein C\nprotein C\tprotein A\n", 3, 3),
        loads("edge list .csv", S, "net.csv", "a,b,0.5\n\"b\",\"c\",1\n", 3, 2),
        refused("edge list with commas in a .txt", S, "net.txt", "a,b,0.5\nb,c,1\n",
                {why(kNamed, "line 1: 3 fields separated by commas; use a .csv name")}),
    };
    rows.insert(rows.end(), edge_lists.begin(), edge_lists.end());
    return rows;
}

// Rows for the initial population list and the alignment files it names.
std::vector<Row> population_rows() {
    const In A = In::Aligned, P = In::List;
    // Score 1.000000 shows that the pairs were really used, as kGoodAlignment keeps both source
    // edges. Pairs are read across line ends, so a row may put two on one line. After the third
    // pair an unknown name is ignored ("q q"), but a source vertex named again is refused ("a w").
    // The empty list leaves the score open, since random members need not reach 1.
    return {
        refused("alignment binary garbage", A, "bad.aln", garbage(), {why(kAlnFormat, "line 1: a NUL byte: this is no text file")}),
        refused("alignment NUL inside a name", A, "nul.aln", nul("a", "q x\nb y\nc z\n"), {why(kAlnFormat, "line 1: a NUL byte: this is no text file")}),
        refused("alignment NUL at a line start", A, "nul.aln", "a x\n" + nul("", "b y\nc z\n"), {why(kAlnFormat, "line 2: a NUL byte: this is no text file")}),
        refused("alignment truncated", A, "t.aln", "a x\nb y\nc", {why(kAlnFormat, "line 3: the file ends after 2 pairs; it needs one for each of the 3 source vertices")}),
        refused("alignment empty", A, "empty.aln", "", {why(kAlnFormat, "line 1: the file ends after 0 pairs; it needs one for each of the 3 source vertices")}),
        refused("alignment 100 KB name is read whole", A, "huge.aln", "a " + kHuge + "\n",
                {"Unknown target vertex in alignment file ./@: " + kHuge}),
        runs("alignment tab-separated", A, "tab.aln", "a\tx\nb\ty\tc\tz\n", "1.000000"),
        refused("alignment unknown source name", A, "u.aln", "a x\nq y\nc z\n", {"Unknown source vertex in alignment file ./@: q"}),
        refused("alignment unknown target name", A, "u.aln", "a x\nb q\nc z\n", {"Unknown target vertex in alignment file ./@: q"}),
        refused("alignment source named twice", A, "d.aln", "a x\na y\nc z\n", {"Source vertex aligned twice in alignment file ./@: a"}),
        refused("alignment naming a source vertex again after all", A, "d.aln", "a x\nb y\nc z\na w\n",
                {"Source vertex aligned twice in alignment file ./@: a"}),
        runs("alignment gzip data", A, "packed.aln.gz", gzip_bytes(kGoodAlignment), "1.000000"),
        runs("alignment CR line ends", A, "cr.aln", cr(kGoodAlignment), "1.000000"),
        refused("alignment target named twice", A, "d.aln", "a x\nb x\nc z\n", {"Target vertex aligned twice in alignment file ./@: x"}),
        refused("alignment missing", A, "missing.aln", "", {"Couldn't open alignment file: ./@"}),
        refused_dir("alignment directory", A, "dir.aln", why(kAlnFormat, kIsDir)),
        runs("alignment CRLF", A, "crlf.aln", crlf(kGoodAlignment), "1.000000"),
        runs("alignment without a final line feed", A, "nolf.aln", chop(kGoodAlignment), "1.000000"),
        runs("alignment pairs in any order, extra pairs ignored", A, "any.aln", "c z b y\n\ta x\nq q\n", "1.000000"),
        refused("list binary garbage", P, "bad.lst", garbage(), {why(kList, "line 1: a NUL byte: this is no text file")}),
        refused("list NUL inside a name", P, "nul.lst", nul("good.aln", "junk\n"), {why(kList, "line 1: a NUL byte: this is no text file")}),
        refused("list NUL at a line start", P, "nul.lst", nul("", "good.aln\n"), {why(kList, "line 1: a NUL byte: this is no text file")}),
        refused("list 100 KB line is read whole", P, "huge.lst", "good.aln\n" + kHuge + "\n",
                {"Alignment file name too long in population file (line = 2): @"}),
        refused("list naming a missing file", P, "m.lst", "missing.aln\n", {"Couldn't open alignment file: ./missing.aln"}),
        refused("list with a blank first line", P, "blank.lst", "\ngood.aln\n", {why("File format error in alignment file: ./", kIsDir)}),
        refused("list missing", P, "missing.lst", "", {kList}),
        refused_dir("list directory", P, "dir.lst", why(kList, kIsDir)),
        runs("list CRLF", P, "crlf.lst", "good.aln\r\n", "1.000000"),
        runs("list without a final line feed", P, "nolf.lst", "good.aln", "1.000000"),
        runs("list longer than the population", P, "long.lst", "good.aln\ngood.aln\ngood.aln\n", "1.000000"),
        runs("list empty: a random population", P, "empty.lst", "", ""),
    };
}

// Expected whenever the number of values is wrong, in either form: 11 csv pairs, or 11 or 13 dense
// values. A dense header with other dimensions has a message of its own.
const char kNeed[] = "Need 12 = 3*4 elements in matrix file: @";

// Rows for both forms of the node comparison file.
std::vector<Row> similarity_rows() {
    const In D = In::Similarity;
    // One value for each pair makes the node score the same whichever vertices end up aligned, so
    // a run with a random population still has a fixed result: 0.500000.
    const std::string csv = csv_all("0.5");
    // Offsets used below: the header "3 4" with its line feed takes 4 bytes, so the first value
    // starts at 4, the second at 9, and 13 is the blank after the second. A cut at 9 drops the
    // first value, which the row then replaces by its own text.
    const std::string dense = dense_all("0.25");
    // Large finite values: the sums of node scores and of the population's
    // scores overflow single precision unless they are guarded.
    const std::string big = printed(3e38f);
    // Rows that append a line to the csv text expect it to be judged although the 12 pairs before
    // it are complete. In the block row, 4 header bytes and 131072 - 5 = 131067 blanks put the
    // first value at offset 131071, so "0" is the last byte of the first block and ".25" begins
    // the next.
    return {
        refused("csv binary garbage", D, "bad.csv", garbage(), {why(kMatrix, kNul1)}),
        refused("csv NUL at a line start", D, "nul.csv", nul("", csv), {why(kMatrix, kNul1)}),
        refused("csv NUL before the value", D, "nul.csv", nul("a,x", ",0.5\n") + csv, {why(kMatrix, kNul1)}),
        refused("csv missing a pair", D, "t.csv", csv.substr(0, csv.rfind("c,w")), {kNeed}),
        refused("csv truncated before the last value", D, "t.csv", csv.substr(0, csv.rfind(",0.5")), {"Error in matrix file (line = 12): @"}),
        refused("csv 100 KB name", D, "huge.csv", kHuge + ",x,0.5\n" + csv, {"Unknown vertex name in matrix file (line = 1): @"}),
        refused("csv empty", D, "empty.csv", "", {kNeed}),
        refused("csv unknown name", D, "u.csv", csv + "q,x,0.5\n", {"Unknown vertex name in matrix file (line = 13): @"}),
        refused("csv nan", D, "n.csv", csv + "a,x,nan\n", {"Disallowed non-finite number in matrix file (line = 13): @"}),
        refused("csv inf", D, "n.csv", csv + "a,x,-inf\n", {"Disallowed non-finite number in matrix file (line = 13): @"}),
        refused("csv 1e999", D, "n.csv", csv + "a,x,1e999\n", {"Disallowed non-finite number in matrix file (line = 13): @"}),
        refused("csv negative", D, "neg.csv", csv + "b,y,-0.5\n", {"Disallowed negative number in matrix file (line = 13): @"}),
        refused_dir("csv directory", D, "dir.csv", why(kMatrix, kIsDir)),
        runs("csv CRLF", D, "crlf.csv", crlf(csv), "", "0.500000"),
        runs("csv gzip data", D, "packed.csv.gz", gzip_bytes(csv), "", "0.500000"),
        runs("csv CR line ends", D, "cr.csv", cr(csv), "", "0.500000"),
        runs("csv without a final line feed", D, "nolf.csv", chop(csv), "", "0.500000"),
        runs("csv later lines replace earlier ones", D, "dup.csv", csv_all("0.9") + csv, "", "0.500000"),
        runs("csv huge finite values", D, "big.csv", csv_all("3e38"), "", big),
        with(runs("csv huge finite values, node score only", D, "big.csv", csv_all("3e38"), big, big),
             {"-a", "0", "-p", "4", "-n", "3", "-t", "2"}),
        refused("dense binary garbage", D, "bad.txt", garbage(), {"Error reading matrix file: @"}),
        refused("dense NUL at a line start", D, "nul.txt", "3 4\n" + nul("", dense.substr(4)), {why(kMatrix, "line 2: a NUL byte: this is no text file")}),
        refused("dense NUL between values", D, "nul.txt", "3 4\n0.25 0.25" + nul("", dense.substr(13)), {why(kMatrix, "line 2: a NUL byte: this is no text file")}),
        refused("dense truncated", D, "t.txt", dense_all("0.25", 11), {kNeed}),
        refused("dense one value too many", D, "t.txt", dense_all("0.25", 13), {kNeed}),
        refused("dense header 100000 100000", D, "big.txt", dense_all("0.25", 12, "100000 100000"),
                {"Need 12 = 3x4, not 100000x100000, elements in matrix file: @"}),
        refused("dense header 99999999999 4", D, "big.txt", dense_all("0.25", 12, "99999999999 4"), {"Error reading matrix file: @"}),
        refused("dense negative header", D, "neg.txt", dense_all("0.25", 12, "-3 -4"), {"Need 12 = 3x4, not -3x-4, elements in matrix file: @"}),
        refused("dense 100 KB token", D, "huge.txt", "3 4\n" + kHuge + "\n", {"Error (i = 0) reading matrix file: @"}),
        refused("dense empty", D, "empty.txt", "", {"Error reading matrix file: @"}),
        refused("dense nan", D, "n.txt", dense + "nan\n", {"Disallowed non-finite number in matrix file: @"}),
        refused("dense inf", D, "n.txt", "3 4\ninf " + dense.substr(4), {"Disallowed non-finite number in matrix file: @"}),
        refused("dense 1e999", D, "n.txt", "3 4\n1e999 " + dense.substr(4), {"Disallowed non-finite number in matrix file: @"}),
        refused("dense negative", D, "neg.txt", "3 4\n-0.5 " + dense.substr(4), {"Disallowed negative number in matrix file: @"}),
        refused_dir("dense directory", D, "dir.txt", why(kMatrix, kIsDir)),
        runs("dense CRLF", D, "crlf.txt", crlf(dense), "", "0.250000"),
        runs("dense gzip data", D, "packed.txt.gz", gzip_bytes(dense), "", "0.250000"),
        runs("dense without a final line feed", D, "nolf.txt", chop(dense), "", "0.250000"),
        // The first value starts at the last byte of the 128 KiB read block.
        runs("dense value across the read block's end", D, "block.txt",
             "3 4\n" + std::string(((size_t)1 << 17) - 5, ' ') + dense.substr(4), "", "0.250000"),
        // "0.25e" is taken as 0.25; the next value would start at "rgs".
        refused("dense letters after a value", D, "x.txt", "3 4\n0.25ergs " + dense.substr(9),
                {"Error (i = 1) reading matrix file: @"}),
        with(runs("dense huge finite values, node score only", D, "big.txt", dense_all("3e38"), big, big),
             {"-a", "0", "-p", "4", "-n", "3", "-t", "2"}),
    };
}

// Rows for the files a run writes: each made impossible to create by a
// directory of its name. The writers report on standard output.
std::vector<Row> output_rows() {
    // The names must match those made from the "-o out" that prepare passes. named() adds a line
    // feed to the message, so the refusal must be the last line the run prints.
    return {
        refused_dir("final statistics file is a directory", In::Output, "out_final_stats.txt",
                    "population_save_best_stats: Couldn't open file: @"),
        refused_dir("final alignment file is a directory", In::Output, "out_final_alignment.txt",
                    "alignment_write: Couldn't open file: @"),
        refused_dir("conserved subgraph file is a directory", In::Output, "out_final_visualize.sif",
                    "alignment_graph_write: Couldn't open file: @"),
    };
}

// The files a completed run must leave behind and a refused one must not. The prefix comes from
// "-o out" in prepare.
const char *const kFinalFiles[] = {"out_final_stats.txt", "out_final_alignment.txt",
                                   "out_final_visualize.sif"};

// One run: the arguments name files without a directory, so they are of use only together with
// dir, which run_row hands to run_tarvo with them.
struct Case {
    TempDir dir;
    std::vector<std::string> args;
};

// Writes the run directory for a row and composes the command line.
void prepare(const Row &row, Case *c) {
    // The standard files are written for every row, including the one the row replaces, so the
    // switch below has only to change a name.
    write_file(c->dir.file("g.txt"), kSource);
    write_file(c->dir.file("h.txt"), kTarget);
    write_file(c->dir.file("good.aln"), kGoodAlignment);
    std::string path = c->dir.file(row.name);
    // A name containing "missing" leaves the file out on purpose; a row that wants its file
    // written must avoid that word. The row whose list names missing.aln is itself called m.lst
    // for this reason.
    if (row.directory) mkdir(path.c_str(), 0755);
    else if (row.name.find("missing") == std::string::npos) write_file(path, row.content);
    // Defaults that the Source and Target cases replace, which is why both options are put
    // together after the switch.
    std::string source = "g.txt", target = "h.txt";
    c->args = {"-o", "out", "-m", "S3", "-p", "2", "-n", "1"};
    // List, Aligned and Similarity add an option. Output adds nothing: the directory made above
    // already stands where the run wants to write.
    switch (row.input) {
    case In::Source: source = row.name; break;
    case In::Target: target = row.name; break;
    case In::List: c->args.insert(c->args.end(), {"-i", row.name}); break;
    // Wraps the alignment in a list of one name, as alignment files reach the program through -i.
    // The population has two members, so the list fills just one of them.
    case In::Aligned:
        write_file(c->dir.file("al.lst"), row.name + "\n");
        c->args.insert(c->args.end(), {"-i", "al.lst"});
        break;
    case In::Similarity: c->args.insert(c->args.end(), {"-d", row.name}); break;
    case In::Output: break;
    }
    c->args.insert(c->args.begin(), {"-G", source, "-H", target});
    // Must come last: a repeated option takes its last value, so the row's "-p 4" wins over the
    // "-p 2" above.
    c->args.insert(c->args.end(), row.extra.begin(), row.extra.end());
}


// Counts line feeds, so a last line without one is not counted: an alignment for 3 vertices must
// end in a line feed to give 3.
int lines(const std::string &text) {
    int n = 0;
    for (char ch : text) n += ch == '\n';
    return n;
}

// What is wrong with a refused run; empty when it was refused as expected.
std::string refusal_problems(const Row &row, const Case &c, const RunResult &r) {
    std::string p;
    // Problems are collected, not returned one by one, so a failing row shows the status and the
    // messages together.
    if (r.status != 1) p += "status " + std::to_string(r.status) + "; ";
    // Judged apart, because these runs fail late, while writing: their message goes to standard
    // output and standard error must stay empty. The tests below for written files cannot apply,
    // as the row itself has put a directory at one of those names.
    if (row.input == In::Output) {
        const std::string &m = row.refusal[0];
        if (!r.err.empty()) p += "stderr: " + r.err + "; ";
        // The length is tested first because the sizes are unsigned: with output shorter than the
        // message the difference would wrap round and compare would throw.
        if (r.out.size() < m.size() || r.out.compare(r.out.size() - m.size(), m.size(), m) != 0)
            p += "stdout does not end with " + m;
        return p;
    }
    // One full match among the alternatives is enough. Since the whole of standard error is
    // compared, an additional line fails the row even when the right message is there.
    bool known = false;
    for (const auto &m : row.refusal) known |= r.err == m;
    if (!known) p += "stderr: " + r.err.substr(0, 2000) + "expected: " + row.refusal[0];
    // A refusal must leave no trace of success: neither a line that says results were saved nor
    // one of the final files.
    if (r.out.find("saved to") != std::string::npos) p += "; claims success";
    for (const char *f : kFinalFiles)
        if (file_present(c.dir.file(f))) p += std::string("; wrote ") + f;
    return p;
}

// What is wrong with a run that should have completed; empty when correct.
std::string run_problems(const Row &row, const Case &c, const RunResult &r) {
    // Returns at once, since after a failed run the missing files and scores would merely bury the
    // real message.
    if (r.status != 0) return "status " + std::to_string(r.status) + ": " + r.err.substr(0, 2000);
    std::string p;
    // Without an expected warning row.warning is empty, so a completed run must print nothing on
    // standard error.
    if (r.err != row.warning) p += "stderr: " + r.err.substr(0, 2000) + "; ";
    for (const char *f : kFinalFiles)
        if (!file_present(c.dir.file(f))) p += std::string("no ") + f + "; ";
    // The alignment has one line for each source vertex. This is 3 unless the row supplies the
    // source itself; a row for the target changes its own counts but not this one.
    int source_vertices = 3;
    // Tests for 0 or more because an empty network has 0 vertices and its report must be checked
    // too; -1 means the row expects no particular counts.
    if (row.vertices >= 0) {
        bool source = row.input == In::Source;
        if (source) source_vertices = row.vertices;
        std::string line = "Graph " + row.name + " read. " + std::to_string(row.vertices) +
                           " vertices, " + std::to_string(row.edges) + " edges.\n";
        // With merged at 0 no such line is expected, so for a source row an unexpected merge
        // pushes the target's line away and fails the comparison below.
        if (row.merged > 0)
            line += "Merged " + std::to_string(row.merged) + " repeated edges in " + row.name + ".\n";
        std::string other = source ? "Graph h.txt read. 4 vertices, 3 edges.\n"
                                   : "Graph g.txt read. 3 vertices, 2 edges.\n";
        // The source is reported before the target, whichever of them the row tests. A merge line
        // stays with its own network.
        std::string loaded = source ? line + other : other + line;
        // Compares just the start of the output, as the text after the load reports differs from
        // run to run. Output shorter than expected counts as different.
        if (r.out.compare(0, loaded.size(), loaded) != 0) p += "loaded: " + r.out.substr(0, 200) + "; ";
    }
    std::string alignment = read_file(c.dir.file("out_final_alignment.txt"));
    if (lines(alignment) != source_vertices) p += "alignment lines " + std::to_string(lines(alignment)) + "; ";
    // A carriage return left on a name when a CRLF file is read would reappear where the name is
    // written, although counts and scores look right.
    if (alignment.find('\r') != std::string::npos || alignment.find('\0') != std::string::npos)
        p += "CR or NUL in the alignment; ";
    // An edge score is a ratio, so a network without edges could give 0/0; these rows carry no
    // expected score that would show it.
    for (const char *key : {"EC_score", "ICS_score", "S3_score", "node_correctness"})
        if (final_value(r.out, key).find("nan") != std::string::npos) p += std::string(key) + " nan; ";
    std::string score = final_value(r.out, "score");
    if (!row.score.empty() && score != row.score) p += "score " + score + "; ";
    // Applies also where the row fixes no score: a random population may reach any finite value,
    // but not nan or inf.
    if (score.find("nan") != std::string::npos || score.find("inf") != std::string::npos)
        p += "score " + score + "; ";
    std::string node = final_value(r.out, "node_score");
    if (!row.node_score.empty() && node != row.node_score) p += "node_score " + node + "; ";
    return p;
}

// A refusal ends the process with its memory still allocated on purpose, so
// a sanitizer build is told not to look for leaks there: scanning an
// enormous declared array for pointers would take many seconds. Runs that
// complete are checked for leaks as the environment asks.
RunResult run_row(const Row &row, const Case &c) {
    const char *asan = getenv("ASAN_OPTIONS");
    // Copied because setenv may invalidate the text getenv returned. After this, asan serves just
    // to tell whether the variable was set at all.
    std::string saved = asan ? asan : "";
    // Appended, so the caller's own options stay in force and the later entry decides about leaks.
    // The variable is changed in this process because the program started next inherits it.
    if (!row.refusal.empty()) setenv("ASAN_OPTIONS", (saved + ":detect_leaks=0").c_str(), 1);
    RunResult r = run_tarvo(c.args, c.dir.path, 0, 60);
    // Put back before the next row, which may be one whose leaks count. An unset variable is
    // removed again, not left empty.
    if (asan) setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    return r;
}

void run_rows(const std::vector<Row> &rows) {
    // Each row gets a new Case, so files of one run cannot be taken for those of the next. The
    // checks do not stop the loop: one run of the test lists each failing row by its text.
    for (const Row &row : rows) {
        Case c;
        prepare(row, &c);
        RunResult r = run_row(row, c);
        // 128 plus the signal number is the usual status for a program ended by a signal; SIGALRM
        // is 14 on Linux, so a timeout shows as 142. The row is then left, because the output of
        // an interrupted run says nothing more.
        if (r.status == 128 + SIGALRM) {
            ADD_FAILURE() << row.what << ": hang";
            continue;
        }
        // Sanitizer reports end the program with status 1 too.
        bool sanitizer = r.err.find("Sanitizer") != std::string::npos ||
                         r.err.find("runtime error") != std::string::npos;
        // Checked apart from the status because UndefinedBehaviorSanitizer by default prints its
        // "runtime error" line and lets the program go on, so the exit status alone need not show
        // it.
        EXPECT_FALSE(sanitizer) << row.what << ": " << r.err.substr(0, 3000);
        std::string problems = row.refusal.empty() ? run_problems(row, c, r) : refusal_problems(row, c, r);
        EXPECT_EQ(problems, "") << row.what;
    }
}

}  // namespace

TEST(Hostile, NetworkFiles) { run_rows(network_rows()); }

TEST(Hostile, InitialPopulationAndAlignmentFiles) { run_rows(population_rows()); }

TEST(Hostile, SimilarityFiles) { run_rows(similarity_rows()); }

TEST(Hostile, OutputFilesThatCannotBeCreated) { run_rows(output_rows()); }

// Endless or empty devices as inputs: /dev/zero is refused at its first
// line (a NUL byte), not read into memory; /dev/null is an empty network,
// scored 0 with a warning.
TEST(Hostile, DevicesAsInputs) {
    TempDir dir;
    write_file(dir.file("g.txt"), kSource);
    write_file(dir.file("h.txt"), kTarget);
    // Added after each case's own options; these runs are put together here and not by prepare,
    // since a device is no file in the run directory.
    const std::vector<std::string> base = {"-o", "out", "-m", "S3", "-p", "2", "-n", "1"};
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-G", "/dev/zero", "-H", "h.txt"}, "Error reading network file: /dev/zero\nline 1: a NUL byte: this is no text file\n"},
        {{"-G", "g.txt", "-H", "/dev/zero"}, "Error reading network file: /dev/zero\nline 1: a NUL byte: this is no text file\n"},
        {{"-G", "g.txt", "-H", "h.txt", "-d", "/dev/zero"}, "Error reading matrix file: /dev/zero\nline 1: a NUL byte: this is no text file\n"},
        {{"-G", "g.txt", "-H", "h.txt", "--similarity", "/dev/zero"}, "Error reading matrix file: /dev/zero\nline 1: a NUL byte: this is no text file\n"},
        {{"-G", "g.txt", "-H", "h.txt", "-i", "/dev/zero"}, "Error reading population file: /dev/zero\nline 1: a NUL byte: this is no text file\n"},
    };
    // The five runs share one directory, which works because each is refused and is expected to
    // write no results. The similarity file is tried under both -d and --similarity, with the same
    // message expected.
    for (Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), base.begin(), base.end());
        RunResult r = run_tarvo(args, dir.path, 0, 60);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    // A source with 0 vertices is not larger than the target, so this run completes where an empty
    // target would be refused. Its edge scores must print as 0.000000, and the statistics file is
    // searched for nan as well as standard output.
    std::vector<std::string> args = {"-G", "/dev/null", "-H", "h.txt"};
    args.insert(args.end(), base.begin(), base.end());
    RunResult r = run_tarvo(args, dir.path, 0, 60);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: network /dev/null has no edges; its edge scores are 0\n");
    EXPECT_EQ(final_value(r.out, "EC_score"), "0.000000");
    EXPECT_EQ(final_value(r.out, "S3_score"), "0.000000");
    EXPECT_EQ(final_value(r.out, "node_correctness"), "0.000000");
    EXPECT_EQ(read_file(dir.file("out_final_stats.txt")).find("nan"), std::string::npos);
}

// Files the program may not read. Root reads them all the same.
TEST(Hostile, UnreadableFiles) {
    // The effective user decides about file permissions. Run as root, the files would open, the
    // runs would complete and each row would fail for no fault of the program.
    if (geteuid() == 0) GTEST_SKIP() << "root can read files without read permission";
    // The contents are valid, so that the missing permission is the one reason left to refuse
    // them.
    std::vector<Row> rows = {
        refused("network", In::Source, "locked.gw", kLedaGood, {"Couldn't open network file: @"}),
        refused("network", In::Target, "locked.txt", kTarget, {"Couldn't open network file: @"}),
        refused("list", In::List, "locked.lst", "good.aln\n", {kList}),
        refused("alignment", In::Aligned, "locked.aln", kGoodAlignment, {"Couldn't open alignment file: ./@"}),
        refused("similarity", In::Similarity, "locked.csv", csv_all("0.5"), {"Error opening matrix file: @"}),
    };
    for (const Row &row : rows) {
        Case c;
        prepare(row, &c);
        // Permissions are taken away after prepare has written the file, as it could not be opened
        // for writing afterwards. ASSERT ends the test if this fails, since the file would then be
        // readable and the refusals below could not come.
        ASSERT_EQ(chmod(c.dir.file(row.name).c_str(), 0), 0);
        RunResult r = run_tarvo(c.args, c.dir.path, 0, 60);
        // Also checks that none of the final files was written, so a run that reports the
        // unreadable file and carries on regardless fails here.
        EXPECT_EQ(refusal_problems(row, c, r), "") << row.what;
    }
}
