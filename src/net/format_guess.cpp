// Guesses at a network file's format from its first line.
#include "net/format_guess.h"

#include <cctype>
#include <cstring>
#include <string>

// True when s starts with prefix, letters compared in any case.
static bool starts_with_nocase(const char *s, const char *prefix) {
    // The terminating NUL of a shorter s differs from the prefix's next letter, so the loop stops
    // there and never reads past the end of s.
    for (; *prefix; s++, prefix++)
        if (tolower((unsigned char)*s) != tolower((unsigned char)*prefix)) return false;
    return true;
}

// True when the bytes hold the word, letters in any case. O(n * length).
static bool holds_nocase(const char *bytes, size_t n, const char *word) {
    size_t k = strlen(word);
    // The bound i + k <= n keeps every comparison inside the n bytes, so they need no terminating
    // NUL; a word longer than n gives no round at all.
    for (size_t i = 0; i + k <= n; i++)
        if (starts_with_nocase(bytes + i, word)) return true;
    return false;
}

// The first whitespace-separated word of s, at most 31 bytes, in lower case.
static std::string first_word(const char *s) {
    std::string w;
    for (; *s && !isspace((unsigned char)*s) && w.size() < 31; s++)
        w += (char)tolower((unsigned char)*s);
    return w;
}

// The opening of the line alone decides whether this is XML; the bytes ahead only refine which
// kind is reported, so a "<graphml" further down is ignored when the line opens otherwise.
static const char *xml_guess(const char *line, const char *ahead, size_t ahead_length) {
    static const char *const openings[] = {"<?xml", "<graphml", "<!doctype", "<gexf", "<graph",
                                           "<!--", "<xgmml"};
    bool xml = false;
    for (const char *o : openings) xml |= starts_with_nocase(line, o);
    if (!xml) return nullptr;
    size_t n = strlen(line);
    if (holds_nocase(line, n, "graphml") || holds_nocase(ahead, ahead_length, "<graphml"))
        return "this looks like GraphML: convert it to an edge list";
    if (holds_nocase(line, n, "gexf") || holds_nocase(ahead, ahead_length, "<gexf"))
        return "this looks like GEXF: convert it to an edge list";
    return "this looks like XML: convert it to an edge list";
}

const char *network_format_guess(const char *line, const char *ahead, size_t ahead_length,
                                 bool leda_name) {
    while (isspace((unsigned char)*line)) line++;
    const char *xml = xml_guess(line, ahead, ahead_length);
    if (xml) return xml;
    std::string word = first_word(line);
    // Lower-casing maps byte to byte, so the word's size is also the number of bytes it took from
    // the line.
    const char *rest = line + word.size();
    while (isspace((unsigned char)*rest)) rest++;
    // A bare "graph" counts because its bracket may stand on the next line, while "graph abc"
    // passes on as two names.
    if ((word == "graph" && (*rest == '[' || *rest == '\0')) || word == "graph[" ||
        (word == "creator" && *rest == '"'))
        return "this looks like GML: convert it to an edge list";
    if (word == "*vertices" || word == "*network" || word == "*arcs" || word == "*edges")
        return "this looks like a Pajek file: convert it to an edge list";
    // The brace must be on this same line, so an edge such as "graph node7" is not refused.
    if ((word == "graph" || word == "digraph" || word == "strict") && strchr(line, '{'))
        return "this looks like DOT (Graphviz): convert it to an edge list";
    // A lone "[" or one followed by a brace, quote or bracket is refused; "[abc" can still be a
    // name.
    if (line[0] == '{' || (line[0] == '[' && (line[1] == '{' || line[1] == '"' || line[1] == '[' ||
                                              line[1] == '\0')))
        return "this looks like JSON: convert it to an edge list";
    if (!leda_name && word == "leda.graph") return "this looks like a LEDA graph: use a .gw name";
    return nullptr;
}

// A name in lower case without a trailing number, then without a trailing
// letter a or b that follows a separator, then without trailing
// separators: "Protein1" -> "protein", "Interactor_A" -> "interactor".
static std::string title_stem(const char *name) {
    std::string s;
    for (const char *c = name; *c; c++) s += (char)tolower((unsigned char)*c);
    auto separator = [](char c) { return c == '_' || c == '-' || c == '.' || c == ' '; };
    while (!s.empty() && isdigit((unsigned char)s.back())) s.pop_back();
    // The separator is required so that a word's own last letter stays: "data" is kept, while
    // "protein_a1" has become "protein_a" and now loses the "a", then the "_".
    if (s.size() >= 2 && (s.back() == 'a' || s.back() == 'b') && separator(s[s.size() - 2]))
        s.pop_back();
    while (!s.empty() && separator(s.back())) s.pop_back();
    return s;
}

static bool title_word(const char *name) {
    static const char *const words[] = {
        "source", "target", "from", "to", "node", "protein", "gene", "id", "name", "interactor",
        "vertex", "src", "dst", "tgt", "symbol", "uniprot", "entrez", "ensembl", "identifier",
        "label", "partner", "official_symbol", "gene_symbol", "protein_id", "gene_id", "node_id",
        "source_node", "target_node", "node1", "node2"};
    std::string stem = title_stem(name);
    for (const char *w : words)
        if (stem == w) return true;
    return false;
}

// One title among the two names is enough, so "gene" beside "x17" counts as a header. Identical
// names never do; that comparison minds case, so "gene gene" gives false but "Gene gene" true.
bool header_like_names(const char *a, const char *b) {
    return strcmp(a, b) != 0 && (title_word(a) || title_word(b));
}
