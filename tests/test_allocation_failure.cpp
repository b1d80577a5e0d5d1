// Builders and readers under a failing allocator: every allocation a call
// makes is failed in turn, and each failure must reach the caller as an
// exception and leave no block of the call behind.
//
// The allocator is interposed in this test program (glibc lets a program
// replace malloc and its kin): while a sweep is armed, every allocation is
// counted and kept in a table until it is released, and the k-th is
// answered with null. A sanitizer brings an allocator of its own, so there
// the sweep is skipped (the leak check of those builds covers the runs).
#include <errno.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "align/alignment.h"
#include "align/alignment_file.h"
#include "align/pair_file.h"
#include "base/owner.h"
#include "net/graph.h"
#include "net/graph_read.h"
#include "perm/crossover.h"
#include "run/align_files.h"
#include "run/checkpoint.h"
#include "run/run_record.h"
#include "run/search_settings_fill.h"
#include "score/carrier.h"
#include "score/evaluation.h"
#include "score/map_score.h"
#include "score/move_score.h"
#include "score/pair_table.h"
#include "score/similarity.h"
#include "search/core_start.h"
#include "search/genetic.h"
#include "search/genetic_search.h"
#include "search/greedy_start.h"
#include "search/local_search.h"
#include "search/memetic.h"
#include "search/worker_pool.h"
#include "run/options.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVO_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TARVO_OWN_ALLOCATOR 0
#endif
#endif
#ifndef TARVO_OWN_ALLOCATOR
#define TARVO_OWN_ALLOCATOR 1
#endif

#if TARVO_OWN_ALLOCATOR

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

// The state of a sweep. The tests run on one thread; the table is a plain
// array, searched from its end (blocks are mostly released in reverse).
const int TABLE_SIZE = 1 << 16;
struct failing_allocator {
    bool armed;
    long calls;          // allocations asked for since arming
    long fail_at;        // the call answered with null (1-based); 0: none
    bool failed;         // that call has come
    bool overflow;       // more live blocks than the table holds
    int live;
    void *blocks[TABLE_SIZE];
};
failing_allocator fa;

// True when this allocation is to fail; counts it.
bool take_turn() {
    if (!fa.armed) return false;
    if (++fa.calls != fa.fail_at) return false;
    fa.failed = true;
    return true;
}

void keep(void *p) {
    if (!fa.armed || !p) return;
    if (fa.live == TABLE_SIZE) {
        fa.overflow = true;
        return;
    }
    fa.blocks[fa.live++] = p;
}

void drop(void *p) {
    if (!p) return;
    for (int i = fa.live - 1; i >= 0; i--)
        if (fa.blocks[i] == p) {
            fa.blocks[i] = fa.blocks[--fa.live];
            return;
        }
}

}  // namespace

extern "C" {
void *malloc(size_t n) {
    if (take_turn()) return nullptr;
    void *p = __libc_malloc(n);
    keep(p);
    return p;
}

void *calloc(size_t count, size_t n) {
    if (take_turn()) return nullptr;
    void *p = __libc_calloc(count, n);
    keep(p);
    return p;
}

void *realloc(void *old, size_t n) {
    if (!old) return malloc(n);
    if (n == 0) {
        drop(old);
        return __libc_realloc(old, 0);
    }
    if (take_turn()) return nullptr;
    void *p = __libc_realloc(old, n);
    if (p) {
        drop(old);
        keep(p);
    }
    return p;
}

void *aligned_alloc(size_t alignment, size_t n) {
    if (take_turn()) return nullptr;
    void *p = __libc_memalign(alignment, n);
    keep(p);
    return p;
}

int posix_memalign(void **out, size_t alignment, size_t n) {
    if (take_turn()) return ENOMEM;
    void *p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    keep(p);
    *out = p;
    return 0;
}

void free(void *p) {
    drop(p);
    __libc_free(p);
}
}

#endif  // TARVO_OWN_ALLOCATOR

namespace {

// A call that makes something, and the release of what it made.
struct builder {
    const char *name;
    std::function<void()> run;   // builds and releases
};

// Fails the 1st, 2nd, ... allocation of the call until it makes none that
// fails. Every failed turn must end the call with an exception, or be one
// the call gets over (then it must succeed), and leave no live block.
void sweep(const builder &b) {
#if TARVO_OWN_ALLOCATOR
    b.run();   // once unarmed: the library's and the C library's first-use blocks
    for (long k = 1;; k++) {
        fa = failing_allocator();
        fa.fail_at = k;
        fa.armed = true;
        bool thrown = false;
        std::string what;
        try {
            b.run();
        } catch (const tv_failure &f) {
            fa.armed = false;   // the copy of the message is the test's
            thrown = true;
            what = f.message();
        } catch (const std::bad_alloc &) {
            fa.armed = false;
            thrown = true;
            what = "std::bad_alloc";
        }
        fa.armed = false;
        ASSERT_FALSE(fa.overflow) << b.name;
        EXPECT_EQ(fa.live, 0) << b.name << ": allocation " << k << " failed (" << what
                              << "), " << fa.live << " blocks left behind";
        if (fa.live != 0) return;
        if (!fa.failed) {
            EXPECT_FALSE(thrown) << b.name << ": " << what;
            EXPECT_GT(k, 1) << b.name << " made no allocation";
            return;
        }
    }
#else
    (void)b;
    GTEST_SKIP() << "a sanitizer brings its own allocator";
#endif
}

// Two small networks with a loop, a repeated edge and an isolated vertex,
// and a similarity file and matrix files for them.
struct Fixture {
    TempDir dir;
    graph *g = nullptr, *h = nullptr;
    std::string gw, sif, txt, sparse, dense, csv;
    Fixture() {
        const char *gn[] = {"a", "b", "c", "d", "e"};
        int ge[] = {0, 1, 1, 2, 2, 3, 3, 0, 1, 0, 4, 4};
        g = graph_create(5, gn, 6, ge);
        const char *hn[] = {"p", "q", "r", "s", "t", "u"};
        int he[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 0, 0, 2, 5, 5};
        h = graph_create(6, hn, 7, he);
        gw = dir.file("g.gw");
        write_file(gw, "LEDA.GRAPH\nstring\nshort\n-2\n3\n|{a}|\n|{b}|\n|{c}|\n2\n"
                       "1 2 0 |{}|\n2 3 0 |{}|\n");
        sif = dir.file("g.sif");
        write_file(sif, "a pp b c\nc pp a\nd pp d\n");
        txt = dir.file("g.txt");
        write_file(txt, "a b\nb c\nc a\nd d\n");
        sparse = dir.file("s.txt");
        write_file(sparse, "a p 0.5\na q 0.25\nb q 1\nzz p 3\nc r 0.125\n");
        dense = dir.file("m.txt");
        std::string m = "5 6\n";
        for (int k = 0; k < 30; k++) m += std::to_string(k % 7) + (k % 6 == 5 ? "\n" : " ");
        write_file(dense, m);
        csv = dir.file("m.csv");
        std::string c;
        for (const char *i : gn)
            for (const char *j : hn) c += std::string(i) + "," + j + ",0.5\n";
        write_file(csv, c);
    }
    ~Fixture() {
        graph_delete(g);
        graph_delete(h);
    }
};

TEST(AllocationFailure, EveryBuilderAndReaderReleasesWhatItMadeOnTheWay) {
    Fixture f;
    graph *g = f.g, *h = f.h;
    carrier *c = carrier_create(g, h, MEASURE_S3, 1.0f, nullptr);
    move_graphs *mg = move_graphs_create(g, h);
    tarvo_options memetic_options;
    memetic_options.population_size = 4;
    memetic_options.elite_count = 2;
    memetic_options.thread_count = 2;
    memetic_options.local_search = 1;
    memetic_options.init = TARVO_INIT_GREEDY;
    tarvo_options file_options = memetic_options;
    search_settings memetic_settings = search_settings_fill(&memetic_options);
    file_options.source_file = f.txt.c_str();
    file_options.target_file = f.sif.c_str();
    file_options.similarity_file = f.sparse.c_str();
    std::string prefix = f.dir.file("out");
    file_options.output_prefix = prefix.c_str();
    tv_seeding seeded;
    tv_seeding_start(&seeded, 1, 7);
    const char *names[] = {"x", "y", "z"};
    int ends[] = {0, 1, 1, 2, 2, 0, 0, 1};
    std::vector<similarity_pair> pairs = {{0, 1, 0.5f}, {1, 2, 0.25f}, {0, 1, 1.0f}, {4, 5, 2.0f}};

    // A checkpoint of a ranked population, and an alignment file with a
    // population list that names it twice.
    population *ranked = population_random(c, 4, 2, g, h, 1, &seeded);
    checkpoint_identity *identity = checkpoint_identity_create(&file_options, &seeded);
    std::string checkpoint = f.dir.file("c.ck");
    checkpoint_write(checkpoint.c_str(), identity, ranked, 1, -1);
    std::string aligned = f.dir.file("a.aln"), list = f.dir.file("list.txt");
    alignment_write(ranked->members[0], aligned.c_str());
    write_file(list, "a.aln\na.aln\n");
    std::string pairs_file = f.dir.file("pairs.tsv");
    write_file(pairs_file, "source\ttarget\n# two of five\na\tq\nc\tu\n");
    std::vector<int> image(5);
    tarvo_options truth_options = file_options;
    truth_options.truth_file = pairs_file.c_str();
    std::string rewritten = f.dir.file("again.ck");
    tarvo_settings library = tarvo_align_settings(1, 1);
    library.population_size = 4;
    library.elite_count = 2;
    library.seed_given = 1;
    library.seed = 3;
    const builder builders[] = {
        {"graph_create", [&] { graph_delete(graph_create(3, names, 4, ends)); }},
        {"graph_read .gw", [&] { graph_delete(graph_read(f.gw.c_str())); }},
        {"graph_read .sif", [&] { graph_delete(graph_read(f.sif.c_str())); }},
        {"graph_read .txt", [&] { graph_delete(graph_read(f.txt.c_str())); }},
        {"pair_table_create", [&] { pair_table_delete(pair_table_create(g)); }},
        {"pair_table_create_symmetric",
         [&] { pair_table_delete(pair_table_create_symmetric(h)); }},
        {"similarity_create_owned", [&] { similarity_delete(similarity_of(5, 6, pairs)); }},
        {"carrier_create",
         [&] { carrier_delete(carrier_create(g, h, MEASURE_S3, 1.0f, nullptr)); }},
        {"carrier_create with a matrix",
         [&] { carrier_delete(carrier_create(g, h, MEASURE_S3, 0.5f, f.dense.c_str())); }},
        {"carrier_create with a name/name/value matrix",
         [&] { carrier_delete(carrier_create(g, h, MEASURE_S3, 0.5f, f.csv.c_str())); }},
        {"carrier_read_similarity",
         [&] {
             tv_owned<carrier, carrier_delete> s(carrier_create(g, h, MEASURE_S3, 0.5f, nullptr));
             carrier_read_similarity(s.get(), g, h, f.sparse.c_str(), 3, 1);
         }},
        {"move_graphs_create", [&] { move_graphs_delete(move_graphs_create(g, h)); }},
        {"move_state_malloc", [&] { move_state_delete(move_state_malloc(mg)); }},
        {"local_search_create", [&] { local_search_delete(local_search_create(mg, c, -1, 3)); }},
        {"greedy_start_create", [&] { greedy_start_delete(greedy_start_create(mg, c, 3)); }},
        {"core_start_find",
         [&] {
             tv_owned<worker_pool, worker_pool_delete> pool(worker_pool_create(1));
             core_start_find(mg, pool.get(), 1, 0.0);
         }},
        {"memetic_create",
         [&] { memetic_delete(memetic_create(g, h, c, &memetic_settings, &seeded)); }},
        {"tensor_aux_space_malloc", [&] { tensor_aux_space_delete(tensor_aux_space_malloc(6)); }},
        {"compute_aux_space_malloc",
         [&] { compute_aux_space_delete(compute_aux_space_malloc(g, h)); }},
        {"alignment_calloc", [&] { alignment_delete(alignment_calloc(g, h)); }},
        {"population_malloc", [&] { population_delete(population_malloc(4, 2, g, h, 2)); }},
        {"population_random",
         [&] { population_delete(population_random(c, 4, 2, g, h, 2, &seeded)); }},
        {"genetic_search_create",
         [&] {
             search_settings settings = search_settings_fill(&file_options);
             genetic_search_delete(genetic_search_create(g, h, &settings, &seeded));
         }},
        {"checkpoint_identity_create",
         [&] { checkpoint_identity_delete(checkpoint_identity_create(&file_options, &seeded)); }},
        {"run_record_create", [&] { run_record_delete(run_record_create(&file_options)); }},
        {"checkpoint_open and checkpoint_read_members",
         [&] {
             population_owned p(population_malloc(4, 2, g, h, 1));
             checkpoint_reader_owned r(checkpoint_open(checkpoint.c_str(), identity, 5));
             checkpoint_read_members(r.get(), p.get());
         }},
        {"align_truth_create by name",
         [&] { align_truth_delete(align_truth_create(&file_options, g, h)); }},
        {"align_truth_create from a file",
         [&] { align_truth_delete(align_truth_create(&truth_options, g, h)); }},
        {"checkpoint_write",
         [&] { checkpoint_write(rewritten.c_str(), identity, ranked, 1, -1); }},
        {"tarvo_align", [&] { tarvo_result_delete(tarvo_align(g, h, &library)); }},
        {"pair_file_read",
         [&] { pair_file_read(pairs_file.c_str(), "alignment file", g, h, 0, image.data()); }},
        {"map_counts_compute", [&] { map_counts_compute(g, h, image.data()); }},
        {"population_read",
         [&] { population_delete(population_read(c, 4, 2, g, h, list.c_str(), 1, &seeded)); }},
    };
    for (const builder &b : builders) {
        SCOPED_TRACE(b.name);
        sweep(b);
        if (::testing::Test::HasFailure() || ::testing::Test::IsSkipped()) break;
    }
    // Nor is a temporary file of a result written half way left behind.
    for (const auto &file : directory_files(f.dir.path))
        EXPECT_EQ(file.first.find(".tmp"), std::string::npos) << file.first;
    checkpoint_identity_delete(identity);
    population_delete(ranked);
    move_graphs_delete(mg);
    carrier_delete(c);
}

}  // namespace
