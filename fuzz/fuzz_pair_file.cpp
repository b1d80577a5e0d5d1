// Fuzz target: the two-column alignment reader of `tarvo score`
// (pair_file_read) against the fixed network pairs. The first byte of the
// input chooses the pair, the rest is the file. The model: lines at line
// ends (LF, CR LF or a lone CR; a byte-order mark at the start dropped),
// trailing whitespace cut; a line with a NUL byte is refused; blank
// lines and lines whose first non-blank byte is '#' are skipped; a line is
// split at tabs when a tab stands between its first and last non-blank
// bytes, else at whitespace; it must hold two names; the first such line is
// a header when its names are not a source and a target vertex; every
// other names a known source and a known target vertex, each at most once.
// An accepted file must give exactly those pairs.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "align/pair_file.h"
#include "base/error.h"
#include "fixed_networks.h"
#include "harness.h"
#include "net/graph.h"

namespace {

struct input {
    const char *path;
    const network_pair *networks;
    std::string text;
};

bool blank(unsigned char c) { return isspace(c) != 0; }

// The fields of a line, cut at the bytes `cut` marks, empty ones dropped.
std::vector<std::string> cut_fields(const std::string &line, bool (*cut)(unsigned char)) {
    std::vector<std::string> out(1);
    for (unsigned char c : line) {
        if (!cut(c)) out.back() += (char)c;
        else if (!out.back().empty()) out.emplace_back();
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

bool tab(unsigned char c) { return c == '\t'; }

// The names of a line in the reader's way; false for a line it skips.
bool line_names(std::string line, std::vector<std::string> *names) {
    while (!line.empty() && blank((unsigned char)line.back())) line.pop_back();
    size_t first = 0;
    while (first < line.size() && blank((unsigned char)line[first])) first++;
    if (first == line.size() || line[first] == '#') return false;
    bool tabs = line.find('\t', first) != std::string::npos;
    *names = cut_fields(line, tabs ? tab : blank);
    return true;
}

// The map the file must give, or false when the reader must refuse it.
bool expected_map(const input *in, std::vector<int> *image) {
    const graph *g = in->networks->source, *h = in->networks->target;
    image->assign((size_t)g->vertex_count, -1);
    std::vector<char> target_used((size_t)h->vertex_count, 0);
    bool first = true;
    size_t at = 0;
    while (at < in->text.size()) {
        size_t lf = in->text.find('\n', at);
        if (lf == std::string::npos) lf = in->text.size();
        std::string line = in->text.substr(at, lf - at);
        at = lf + 1;
        if (line.find('\0') != std::string::npos) return false;
        std::vector<std::string> names;
        if (!line_names(line, &names)) continue;
        if (names.size() != 2) return false;
        int s = graph_find_vertex_number(g, names[0].c_str());
        int t = graph_find_vertex_number(h, names[1].c_str());
        bool header = first && (s < 0 || t < 0);
        first = false;
        if (header) continue;
        if (s < 0 || t < 0 || (*image)[(size_t)s] >= 0 || target_used[(size_t)t]) return false;
        (*image)[(size_t)s] = t;
        target_used[(size_t)t] = 1;
    }
    return true;
}

void read_pairs(void *arg) {
    const input *in = (const input *)arg;
    const graph *g = in->networks->source, *h = in->networks->target;
    std::vector<int> expected;
    bool valid = expected_map(in, &expected);
    if (valid) fuzz_expect_acceptance();
    std::vector<int> image((size_t)(g->vertex_count > 0 ? g->vertex_count : 1));
    int pairs = pair_file_read(in->path, "alignment file", g, h, PAIR_HEADER_AUTO, image.data());
    fuzz_expect(valid, "accepted a file that names no valid map");
    int mapped = 0;
    for (int i = 0; i < g->vertex_count; i++) {
        fuzz_expect(image[(size_t)i] == expected[(size_t)i], "a pair differs from the file's");
        mapped += image[(size_t)i] >= 0;
    }
    fuzz_expect(pairs == mapped, "the pair count differs from the pairs read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const network_pair *networks = fixed_network_pair(data[0] % FIXED_PAIR_COUNT);
    // The model reads the lines as the line reader hands them on (line ends
    // made line feeds, a byte-order mark dropped); compressed data is the
    // gzip target's.
    std::string text;
    if (!fuzz_text_view(data + 1, size - 1, &text)) return 0;
    input in{fuzz_write_file("pairs.txt", data + 1, size - 1), networks, text};
    fuzz_run_reader(read_pairs, &in);
    return 0;
}
