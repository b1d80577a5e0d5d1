// Owners of the blocks that records hold: a std::unique_ptr that releases
// its record with the record's own delete function, and the one place
// where a failed allocation of a standard container or of new becomes the
// program's message.
#ifndef TARVO_BASE_OWNER_H
#define TARVO_BASE_OWNER_H

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "base/error.h"

// The deleter that calls a record's delete function (which takes null).
template <typename T, void (*Delete)(T *)>
struct tv_deleter {
    void operator()(T *p) const { Delete(p); }
};

// A record owned until it is handed on with release(): a failure on the
// way releases it and whatever it holds.
template <typename T, void (*Delete)(T *)>
using tv_owned = std::unique_ptr<T, tv_deleter<T, Delete>>;

// A block from malloc, released with free unless it is handed on.
struct tv_free {
    void operator()(void *p) const { free(p); }
};
template <typename T>
using tv_block = std::unique_ptr<T, tv_free>;

// A stream opened for reading, closed when its owner goes (nothing to
// check on closing an input).
struct tv_file_closer {
    void operator()(FILE *f) const { fclose(f); }
};
using tv_input = std::unique_ptr<FILE, tv_file_closer>;

// Runs make() and returns what it returns; when an allocation in it fails
// (std::bad_alloc), fails with "Error allocating <what><more>. Not enough
// memory?" instead. What make() had made is released by its owners on the
// way out.
template <typename F>
auto tv_allocating(const char *what, const char *more, F make) -> decltype(make()) {
    try {
        return make();
    } catch (const std::bad_alloc &) {
        tv_fatal("Error allocating %s%s. Not enough memory?", what, more);
    }
}

template <typename F>
auto tv_allocating(const char *what, F make) -> decltype(make()) {
    return tv_allocating(what, "", make);
}

#endif
