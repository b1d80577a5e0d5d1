// tarvo._core: the library's public header (tarvo.h) for Python. The
// package tarvo (python/tarvo/__init__.py) turns networkx, igraph, pandas
// and plain inputs into the networks and settings this module takes.
//
// A search runs on a thread of its own, with the GIL released, while the
// calling thread wakes every POLL_SECONDS to take the GIL for a moment:
// it hands the library's warnings to Python's `warnings`, the progress to
// the caller's callback, and looks at Python's signals (Ctrl-C, a signal
// with a handler that raises). When one raises, or the callback does, the
// search is asked to stop through the handlers' flag, the thread is joined
// (within about a second) and the exception goes on to the caller.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarvo.h"

namespace py = pybind11;

namespace {

const double POLL_SECONDS = 0.1;

// A network owned by Python.
struct network {
    graph *g = nullptr;
    explicit network(graph *made) : g(made) {}
    ~network() { graph_delete(g); }
    network(const network &) = delete;
    network &operator=(const network &) = delete;
};

// What the library reports while the module's handlers are in place: the
// warnings to hand to Python, the progress of the search, the stop flag.
struct listener {
    std::mutex lock;
    std::vector<std::string> warnings;
    std::vector<tv_progress> progress;   // every report of the search
    std::atomic<int> stop{0};
};

listener heard;
// One library call at a time: the handlers and the stop flag are the
// process's. Taken with the GIL released, so that a waiting thread does not
// hold up the others.
std::mutex one_call;

// Of the lines the program writes on standard error, those that warn say
// so ("Warning: ..."); the others are notes of the run (the similarity
// file's figures), which a notebook does not show, as the loading lines.
void on_report(void *user, tv_report_kind kind, const char *text) {
    if (kind != TV_REPORT_WARNING || strncmp(text, "Warning", 7) != 0) return;
    listener *l = static_cast<listener *>(user);
    try {
        std::lock_guard<std::mutex> hold(l->lock);
        l->warnings.emplace_back(text);
    } catch (...) {
        // a warning without memory to keep it is dropped
    }
}

void on_progress(void *user, const tv_progress *p) {
    listener *l = static_cast<listener *>(user);
    try {
        std::lock_guard<std::mutex> hold(l->lock);
        l->progress.push_back(*p);
    } catch (...) {
        // the history misses a point
    }
}

// Holds the module's lock and its handlers for one library call (the
// caller holds the GIL), and puts the printing handlers back after it.
class library_call {
public:
    library_call() {
        {
            py::gil_scoped_release released;
            one_call.lock();
        }
        heard.warnings.clear();
        heard.progress.clear();
        heard.stop.store(0);
        tv_handlers h = {on_report, on_progress, &heard.stop, &heard};
        tv_handlers_set(&h);
    }
    ~library_call() {
        tv_handlers_set(nullptr);
        one_call.unlock();
    }
    library_call(const library_call &) = delete;
    library_call &operator=(const library_call &) = delete;
};

// Hands the warnings heard so far to warnings.warn (with the GIL). May
// raise, when warnings are errors.
void flush_warnings(const py::object &category) {
    std::vector<std::string> taken;
    {
        std::lock_guard<std::mutex> hold(heard.lock);
        taken.swap(heard.warnings);
    }
    if (taken.empty()) return;
    py::object warn = py::module_::import("warnings").attr("warn");
    for (const std::string &text : taken) warn(text, category, 3);
}

// The progress reports from index `from` on.
std::vector<tv_progress> progress_since(size_t from) {
    std::lock_guard<std::mutex> hold(heard.lock);
    if (from >= heard.progress.size()) return {};
    return std::vector<tv_progress>(heard.progress.begin() + (long)from, heard.progress.end());
}

py::tuple progress_tuple(const tv_progress &p) {
    return py::make_tuple(p.generation, p.generations, p.score, p.s3, p.seconds);
}

// The library call f() on a thread of its own, the GIL released, while this
// thread hands on warnings and progress and looks at the signals. An
// exception of Python (a signal, the callback, a warning made an error) or
// of the call itself reaches the caller once the thread has ended.
template <typename F>
void run_watched(F f, const py::object &callback, const py::object &category) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> hold(m);
        done = true;
        cv.notify_all();
    });
    size_t shown = 0;
    std::unique_ptr<py::error_already_set> raised;
    for (bool finished = false; !finished;) {
        {
            py::gil_scoped_release released;
            std::unique_lock<std::mutex> wait(m);
            cv.wait_for(wait, std::chrono::duration<double>(POLL_SECONDS), [&] { return done; });
            finished = done;
        }
        try {
            flush_warnings(category);
            for (const tv_progress &p : progress_since(shown)) {
                shown++;
                if (!callback.is_none()) callback(progress_tuple(p));
            }
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        } catch (py::error_already_set &e) {
            raised.reset(new py::error_already_set(std::move(e)));
            heard.stop.store(1);
            py::gil_scoped_release released;
            worker.join();
            break;
        }
    }
    if (worker.joinable()) {
        py::gil_scoped_release released;
        worker.join();
    }
    if (raised) throw std::move(*raised);
    if (failure) std::rethrow_exception(failure);
    flush_warnings(category);
}

// The settings from the keyword arguments of _core.align.
tarvo_settings settings_of(const py::dict &k) {
    int threads = k["threads"].cast<int>();
    int generations = k["generations"].cast<int>();
    tarvo_settings s = tarvo_align_settings(threads, generations);
    s.edge_measure = k["measure"].cast<int>();
    double seconds = k["time_limit"].cast<double>();
    if (generations < 0 || seconds > 0) s.time_limit = seconds;
    s.seed_given = 1;
    s.seed = k["seed"].cast<uint64_t>();
    s.init = k["init"].cast<int>();
    return s;
}

// The figures as a dict, under the keys of `tarvo score`; an undefined
// node score or node correctness is left out.
py::dict figures_dict(const tarvo_figures &f) {
    py::dict d;
    d["mapped"] = f.mapped;
    d["source_vertices"] = f.source_vertices;
    d["EC"] = f.ec;
    d["ICS"] = f.ics;
    d["S3"] = f.s3;
    d["LCCS_vertices"] = f.lccs_vertices;
    d["LCCS_edges"] = f.lccs_edges;
    if (!std::isnan(f.node_score)) d["node_score"] = f.node_score;
    if (!std::isnan(f.node_correctness)) d["node_correctness"] = f.node_correctness;
    d["conserved_edges"] = f.conserved_edges;
    d["induced_edges"] = f.induced_edges;
    d["source_edges"] = f.source_edges;
    return d;
}

// The ints of a buffer of C ints (array('i'), a numpy int32 array).
std::vector<int> ints_of(const py::buffer &b, const char *what) {
    py::buffer_info info = b.request();
    if (info.ndim != 1 || info.itemsize != (py::ssize_t)sizeof(int) ||
        (info.format != "i" && info.format != "l" && info.format != "=i"))
        throw py::value_error(std::string(what) + ": a one-dimensional buffer of C ints expected");
    const int *at = static_cast<const int *>(info.ptr);
    return std::vector<int>(at, at + info.size);
}

py::object warning_category() { return py::module_::import("tarvo").attr("TarvoWarning"); }

std::shared_ptr<network> read_network(const std::string &path) {
    library_call call;
    graph *g = nullptr;
    {
        py::gil_scoped_release released;
        g = graph_read(path.c_str());
    }
    auto n = std::make_shared<network>(g);
    flush_warnings(warning_category());
    return n;
}

std::shared_ptr<network> make_network(const std::vector<std::string> &names, const py::buffer &ends) {
    std::vector<int> endpoints = ints_of(ends, "endpoints");
    if (endpoints.size() % 2 != 0) throw py::value_error("endpoints: an even number of ints expected");
    std::vector<const char *> pointers;
    pointers.reserve(names.size());
    for (const std::string &n : names) pointers.push_back(n.c_str());
    library_call call;
    graph *g = nullptr;
    {
        py::gil_scoped_release released;
        g = graph_create((int)names.size(), pointers.data(), (int)(endpoints.size() / 2),
                         endpoints.data());
    }
    auto n = std::make_shared<network>(g);
    flush_warnings(warning_category());
    return n;
}

std::vector<std::string> network_names(const network &n) {
    std::vector<std::string> names((size_t)tarvo_vertex_count(n.g));
    for (size_t i = 0; i < names.size(); i++) names[i] = tarvo_vertex_name(n.g, (int)i);
    return names;
}

std::vector<std::pair<int, int>> network_edges(const network &n) {
    std::vector<std::pair<int, int>> edges((size_t)tarvo_edge_count(n.g));
    for (size_t k = 0; k < edges.size(); k++)
        tarvo_edge_ends(n.g, (int)k, &edges[k].first, &edges[k].second);
    return edges;
}

py::dict align(const network &source, const network &target, const py::dict &k) {
    tarvo_settings s = settings_of(k);
    std::string similarity;
    if (!k["similarity"].is_none()) {
        similarity = k["similarity"].cast<std::string>();
        s.similarity_file = similarity.c_str();
        s.similarity_scale = TARVO_ALIGN_SIMILARITY_SCALE;
        s.alpha = TARVO_ALIGN_SIMILARITY_ALPHA;
    }
    if (!k["weight"].is_none()) s.alpha = k["weight"].cast<float>();
    library_call call;
    // Released however the call ends (a stopped search's result too).
    std::unique_ptr<tarvo_result, void (*)(tarvo_result *)> r(nullptr, tarvo_result_delete);
    tarvo_figures f = {};
    int n = tarvo_vertex_count(source.g);
    run_watched(
        [&] {
            r.reset(tarvo_align(source.g, target.g, &s));
            f = tarvo_score(source.g, target.g, r->mapping, nullptr, s.similarity_file, 3);
        },
        k["progress"], warning_category());
    std::vector<int> mapping(r->mapping, r->mapping + n);
    py::dict d;
    d["mapping"] = mapping;
    d["generations"] = r->generations;
    d["score"] = r->score;
    d["stopped"] = r->stopped != 0;
    r.reset();
    d["figures"] = figures_dict(f);
    py::list history;
    for (const tv_progress &p : progress_since(0)) history.append(progress_tuple(p));
    d["history"] = history;
    d["threads"] = s.thread_count;
    d["population"] = s.population_size;
    return d;
}

py::dict score(const network &source, const network &target, const py::buffer &image,
               const py::object &truth, const py::object &similarity, int column) {
    std::vector<int> map = ints_of(image, "image"), true_map;
    int n = tarvo_vertex_count(source.g);
    if ((int)map.size() != n) throw py::value_error("image: one int per source vertex expected");
    if (!truth.is_none()) {
        true_map = ints_of(truth.cast<py::buffer>(), "truth");
        if ((int)true_map.size() != n) throw py::value_error("truth: one int per source vertex expected");
    }
    std::string file = similarity.is_none() ? std::string() : similarity.cast<std::string>();
    library_call call;
    tarvo_figures f;
    {
        py::gil_scoped_release released;
        f = tarvo_score(source.g, target.g, map.data(), truth.is_none() ? nullptr : true_map.data(),
                        file.empty() ? nullptr : file.c_str(), column);
    }
    flush_warnings(warning_category());
    return figures_dict(f);
}

std::vector<int> read_pairs(const std::string &path, const std::string &kind,
                            const network &source, const network &target) {
    std::vector<int> image((size_t)tarvo_vertex_count(source.g), -1);
    library_call call;
    {
        py::gil_scoped_release released;
        tarvo_read_pairs(path.c_str(), kind.c_str(), source.g, target.g, image.data());
    }
    flush_warnings(warning_category());
    return image;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The tarvo library for Python; use the package tarvo, which wraps this module.";
    // A failure of the library as the Python exception of its kind, with
    // the program's message.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const tv_failure &f) {
            PyObject *type = f.kind() == TV_FAILURE_MEMORY ? PyExc_MemoryError
                             : f.kind() == TV_FAILURE_FILE ? PyExc_OSError
                                                           : PyExc_ValueError;
            PyErr_SetString(type, f.message().c_str());
        }
    });
    py::class_<network, std::shared_ptr<network>>(m, "Network",
                                                   "A network held by the library.")
        .def_property_readonly("vertex_count", [](const network &n) { return tarvo_vertex_count(n.g); })
        .def_property_readonly("edge_count", [](const network &n) { return tarvo_edge_count(n.g); })
        .def("names", &network_names, "The vertex names, by vertex number.")
        .def("edges", &network_edges, "The edges as pairs of vertex numbers, each once.");
    m.def("read_network", &read_network, py::arg("path"), "Loads a network file as the program does.");
    m.def("make_network", &make_network, py::arg("names"), py::arg("endpoints"),
          "A network of the named vertices and the edges endpoints[2k], endpoints[2k+1].");
    m.def("align", &align, py::arg("source"), py::arg("target"), py::arg("settings"),
          "One search; see tarvo.align.");
    m.def("score", &score, py::arg("source"), py::arg("target"), py::arg("image"),
          py::arg("truth") = py::none(), py::arg("similarity") = py::none(),
          py::arg("column") = 3, "The figures of tarvo score; see tarvo.score.");
    m.def("read_pairs", &read_pairs, py::arg("path"), py::arg("kind"), py::arg("source"),
          py::arg("target"), "A two-column alignment file as target numbers (-1: none).");
    m.attr("align_seconds") = TARVO_ALIGN_SECONDS;
}
