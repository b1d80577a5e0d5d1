// Loading: graph_read on files of 10^4, 10^5 and 10^6 edges in each format,
// the same with the scoring configuration of the network against itself
// (what a run has before its population: the network's rows and the pair
// tables on them), against a minimal reader of the same file that only reads it, splits it
// into whitespace-separated tokens, numbers the names through an
// open-addressing hash table and collects the pairs of numbers.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "net/graph.h"
#include "score/carrier.h"
#include "score/measure.h"

/* ---- Minimal reader ---------------------------------------------------- */

// Open-addressing table of names, kept at most half full, linear probing.
// A slot holds a name's hash and number (8 bytes, so the table stays small
// enough for the caches); the names are copied once, packed one after the
// other, so that comparing a name reads a compact block rather than a
// random place of the file. Names are compared only when the hashes agree.
struct name_slot {
    uint32_t hash;
    int id;           // -1: empty slot
};

struct name_ref {
    uint32_t offset;   // in bytes
    uint32_t length;
};

struct name_table {
    std::vector<name_slot> slots;
    std::vector<name_ref> names;   // by number
    std::vector<char> bytes;       // the names, packed
};

// FNV-1a, then a final mix so that the low bits used as the slot index
// depend on every byte (names often differ only in their last digits).
static uint32_t name_hash(const char *s, uint32_t length) {
    uint32_t h = 2166136261u;
    for (uint32_t k = 0; k < length; k++) h = (h ^ (unsigned char)s[k]) * 16777619u;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    return h ^ (h >> 16);
}

static void table_reset(name_table *t, size_t slots) {
    t->slots.assign(slots, name_slot{0, -1});
    t->names.clear();
    t->bytes.clear();
}

// The slot of the name: the one holding it, or the empty one where it goes.
static name_slot *table_find(name_table *t, const char *s, uint32_t length, uint32_t hash) {
    size_t mask = t->slots.size() - 1;
    for (size_t k = hash & mask;; k = (k + 1) & mask) {
        name_slot *slot = &t->slots[k];
        if (slot->id < 0) return slot;
        if (slot->hash != hash) continue;
        const name_ref &ref = t->names[(size_t)slot->id];
        if (ref.length == length && memcmp(&t->bytes[ref.offset], s, length) == 0) return slot;
    }
}

// Doubles the table and re-enters every name. O(slots).
static void table_grow(name_table *t) {
    std::vector<name_slot> old = std::move(t->slots);
    t->slots.assign(old.size() * 2, name_slot{0, -1});
    size_t mask = t->slots.size() - 1;
    for (const name_slot &slot : old) {
        if (slot.id < 0) continue;
        size_t k = slot.hash & mask;
        while (t->slots[k].id >= 0) k = (k + 1) & mask;
        t->slots[k] = slot;
    }
}

// The number of the name, given the next free number when it is new.
static int table_number(name_table *t, const char *s, uint32_t length) {
    if (2 * (t->names.size() + 1) > t->slots.size()) table_grow(t);
    uint32_t hash = name_hash(s, length);
    name_slot *slot = table_find(t, s, length, hash);
    if (slot->id < 0) {
        *slot = name_slot{hash, (int)t->names.size()};
        t->names.push_back(name_ref{(uint32_t)t->bytes.size(), length});
        t->bytes.insert(t->bytes.end(), s, s + length);
    }
    return slot->id;
}

// Whitespace other than the line feed, which ends a line.
static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The whole file in one malloc'd block (fread); null when it can't be read.
static char *file_slurp(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    if (!f) return nullptr;
    struct stat st;
    char *bytes = nullptr;
    if (fstat(fileno(f), &st) == 0 && (bytes = (char *)malloc((size_t)st.st_size + 1)))
        *size = fread(bytes, 1, (size_t)st.st_size, f);
    fclose(f);
    return bytes;
}

// Pairs per line: the first two tokens (edge list, and LEDA where the
// numbers of an edge line are hashed like names), or with `sif` the first
// token with each token after the second. Lines starting with '#' are
// skipped. Returns the number of pairs; O(bytes) expected.
static size_t minimal_read(const char *path, bool sif) {
    size_t size = 0;
    char *bytes = file_slurp(path, &size);
    if (!bytes) return 0;
    name_table table;
    table_reset(&table, 1024);
    std::vector<std::pair<int, int>> pairs;
    const char *p = bytes, *end = bytes + size;
    while (p < end) {
        int first = -1, index = 0;
        bool comment = *p == '#';
        while (p < end && *p != '\n') {
            while (p < end && is_blank(*p)) p++;
            const char *start = p;
            while (p < end && *p != '\n' && !is_blank(*p)) p++;
            if (p == start || comment) continue;
            int id = table_number(&table, start, (uint32_t)(p - start));
            if (index == 0) first = id;
            else if (sif ? index >= 2 : index == 1) pairs.emplace_back(first, id);
            index++;
        }
        p++;
    }
    free(bytes);
    return pairs.size();
}

/* ---- Benchmarks -------------------------------------------------------- */

// graph_read of the file, and with `configure` the scoring configuration
// of the network against itself too, timed together.
static void bm_load(benchmark::State &state, const std::string &name, bool configure) {
    std::string path = bench_data_path(name);
    if (!bench_file_exists(path)) {
        state.SkipWithError(("missing input " + path + ": run bench/make_inputs.py").c_str());
        return;
    }
    int edges = 0;
    for (auto _ : state) {
        graph *g = bench_quiet_graph_read(path.c_str());
        carrier *c = configure ? carrier_create(g, g, MEASURE_S3, 1.0f, nullptr) : nullptr;
        state.PauseTiming();
        edges = g->edge_count;
        carrier_delete(c);
        graph_delete(g);
        state.ResumeTiming();
    }
    state.counters["edges"] = edges;
    state.SetItemsProcessed(state.iterations() * (int64_t)edges);
}

static void bm_graph_read(benchmark::State &state, std::string name) { bm_load(state, name, false); }

static void bm_network_ready(benchmark::State &state, std::string name) {
    bm_load(state, name, true);
}

static void bm_minimal_reader(benchmark::State &state, std::string name) {
    std::string path = bench_data_path(name);
    if (!bench_file_exists(path)) {
        state.SkipWithError(("missing input " + path + ": run bench/make_inputs.py").c_str());
        return;
    }
    bool sif = name.size() > 4 && name.compare(name.size() - 4, 4, ".sif") == 0;
    size_t pairs = 0;
    for (auto _ : state) {
        pairs = minimal_read(path.c_str(), sif);
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = (double)pairs;
    state.SetItemsProcessed(state.iterations() * (int64_t)pairs);
}

void register_loading_benchmarks(void) {
    static const char *const sizes[3] = {"1e4", "1e5", "1e6"};
    static const char *const formats[3] = {"txt", "sif", "gw"};
    for (const char *size : sizes) {
        for (const char *format : formats) {
            std::string file = std::string("load_") + size + "." + format;
            std::string tail = std::string("/") + size + "." + format;
            bench_register("graph_read" + tail, bm_graph_read, file)
                ->Unit(benchmark::kMillisecond);
            bench_register("network_ready" + tail, bm_network_ready, file)
                ->Unit(benchmark::kMillisecond);
            bench_register("minimal_reader" + tail, bm_minimal_reader, file)
                ->Unit(benchmark::kMillisecond);
        }
    }
}
