// Fuzz target: the initial population reader (population_read) against the
// first fixed network pair. The first byte of the input chooses the
// population size N (1-4), the thread count T (1-2) and the elite count
// (0-N); the rest is the list file, whose lines name alignment files
// relative to the list's directory. That directory holds valid alignment
// files (a.aln, b.aln with CRLF line ends, sub/c.aln) and refused ones
// (bad.aln: an unknown name, short.aln: too few pairs, twice.aln: a target
// used twice). A population that is read must be ranked and hold
// permutations; one whose first N lines all name valid files must be read,
// one with a NUL byte in its first N lines refused.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "align/alignment.h"
#include "base/whitespace.h"
#include "fixed_networks.h"
#include "harness.h"
#include "net/graph.h"
#include "score/carrier.h"
#include "search/genetic.h"

namespace {

struct aln_file {
    const char *name;
    const char *text;
    bool valid;
};

const aln_file files[] = {
    {"pop/a.aln", "a x\nb y\nc z\n", true},
    {"pop/b.aln", "c a\r\nb w\r\na b\r\n", true},
    {"pop/sub/c.aln", "a b\nb a\nc x\n", true},
    {"pop/bad.aln", "a x\nb q\nc z\n", false},
    {"pop/short.aln", "a x\nb y\n", false},
    {"pop/twice.aln", "a x\nb x\nc z\n", false},
};

struct input {
    const char *path;
    const network_pair *networks;
    carrier *scoring;
    int members, elite, threads;
    const uint8_t *data;
    size_t size_bytes;
};

// Writes the alignment files once, in the parent.
void write_alignment_files(void) {
    static bool written = false;
    if (written) return;
    written = true;
    std::string dir = fuzz_scratch_dir();
    mkdir((dir + "/pop").c_str(), 0700);
    mkdir((dir + "/pop/sub").c_str(), 0700);
    for (const aln_file &f : files) fuzz_write_file(f.name, (const uint8_t *)f.text, strlen(f.text));
}

bool names_valid_file(const std::string &name) {
    for (const aln_file &f : files)
        if (f.valid && name == f.name + 4) return true;
    return false;
}

// The first N list lines as the reader takes them: whole, each ending at a
// newline or at the end of the file.
std::vector<std::string> list_pieces(const input *in) {
    std::vector<std::string> pieces;
    size_t at = 0;
    for (int i = 0; i < in->members && at < in->size_bytes; i++) {
        const uint8_t *lf = (const uint8_t *)memchr(in->data + at, '\n', in->size_bytes - at);
        size_t n = lf ? (size_t)(lf - in->data) - at : in->size_bytes - at;
        pieces.emplace_back((const char *)in->data + at, n);
        at += lf ? n + 1 : n;
    }
    return pieces;
}

// Whether the first N list lines (trimmed) all name valid files, so that
// the list must be accepted.
bool must_accept(const input *in) {
    for (std::string &piece : list_pieces(in)) {
        if (piece.find('\0') != std::string::npos) return false;
        if (!names_valid_file(trimwhitespace(&piece[0]))) return false;
    }
    return true;
}

// Whether one of the first N list lines holds a NUL byte, which would cut
// the file name short: such a list must be refused.
bool names_nul(const input *in) {
    for (const std::string &piece : list_pieces(in))
        if (piece.find('\0') != std::string::npos) return true;
    return false;
}

void check_population(const population *p, const input *in) {
    fuzz_expect(p && p->size == in->members && p->elite_count == in->elite, "population shape");
    int n_h = in->networks->target->vertex_count;
    for (int i = 0; i < 2 * p->size - p->elite_count; i++) {
        const alignment *a = p->members[i];
        fuzz_expect(a->map->degree == n_h, "member map degree");
        fuzz_check_permutation(a->map->values, n_h);
        if (i >= p->size) continue;
        fuzz_expect(a->evaluated == 1, "member not evaluated");
        fuzz_expect(i == 0 || p->members[i - 1]->score >= a->score, "population not ranked");
    }
}

void read_population(void *arg) {
    const input *in = (const input *)arg;
    if (must_accept(in)) fuzz_expect_acceptance();
    tv_seeding seeding;
    tv_seeding_unseeded(&seeding, 1);
    population *p = population_read(in->scoring, in->members, in->elite, in->networks->source,
                                    in->networks->target, in->path, in->threads, &seeding);
    fuzz_expect(!names_nul(in), "accepted a list whose file name holds a NUL byte");
    check_population(p, in);
    population_delete(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static carrier *scoring = nullptr;
    const network_pair *networks = fixed_network_pair(0);
    if (!scoring) scoring = carrier_create(networks->source, networks->target, 2, 1.0f, nullptr);
    write_alignment_files();
    int population_size = 1 + data[0] % 4;
    std::string text;
    if (!fuzz_text_view(data + 1, size - 1, &text)) return 0;
    input in{nullptr, networks, scoring, population_size, (data[0] / 8) % (population_size + 1),
             1 + (data[0] / 4) % 2, (const uint8_t *)text.data(), text.size()};
    in.path = fuzz_write_file("pop/list.txt", data + 1, size - 1);
    fuzz_run_reader(read_population, &in);
    return 0;
}
