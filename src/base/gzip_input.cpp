// Reading gzip data through zlib's inflate, one member after another.
#include "base/gzip_input.h"

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/owner.h"

static const size_t GZIP_BLOCK = 65536;

struct gzip_input {
    FILE *f;
    z_stream z;
    std::vector<unsigned char> in;   // compressed bytes: GZIP_BLOCK, or more for the first ones
    bool file_ended;      // f has given all its bytes (or failed)
    bool member_open;     // inside a member: its end is still to come
    char problem[160];
};

bool gzip_magic(const char *bytes, size_t n) {
    return n >= 2 && (unsigned char)bytes[0] == 0x1f && (unsigned char)bytes[1] == 0x8b;
}

[[noreturn]] static void gzip_memory_exhausted(void) {
    tv_fatal("Error allocating gzip buffer. Not enough memory?");
}

gzip_input *gzip_input_create(FILE *f, const char *first, size_t n) {
    std::unique_ptr<gzip_input> z = tv_allocating("gzip buffer", [n] {
        std::unique_ptr<gzip_input> made(new gzip_input());
        made->in.resize(n > GZIP_BLOCK ? n : GZIP_BLOCK);
        return made;
    });
    z->f = f;
    // 15 + 16: a window of up to 32 KiB, gzip headers and trailers only
    if (inflateInit2(&z->z, 15 + 16) != Z_OK) gzip_memory_exhausted();
    memcpy(z->in.data(), first, n);
    z->z.next_in = z->in.data();
    z->z.avail_in = (uInt)n;
    z->member_open = true;
    return z.release();
}

void gzip_input_delete(gzip_input *z) {
    if (!z) return;
    inflateEnd(&z->z);
    delete z;
}

// Sets the problem; the input ends with it.
static void gzip_fail(gzip_input *z, const char *what, bool *ended, const char **problem) {
    snprintf(z->problem, sizeof z->problem, "%s", what);
    *ended = true;
    *problem = z->problem;
}

// Reads more compressed bytes when none are left; false at the end of the
// file (or a read error, reported through the problem).
static bool gzip_more(gzip_input *z, bool *ended, const char **problem) {
    if (z->z.avail_in > 0) return true;
    if (z->file_ended) return false;
    size_t got = fread(z->in.data(), 1, z->in.size(), z->f);
    if (got < z->in.size()) {
        z->file_ended = true;
        if (ferror(z->f)) {
            char what[160];
            snprintf(what, sizeof what, "read error: %s", strerror(errno));
            gzip_fail(z, what, ended, problem);
            return false;
        }
    }
    z->z.next_in = z->in.data();
    z->z.avail_in = (uInt)got;
    return got > 0;
}

// After the end of a member: the next member starts, or the data ends.
// Bytes that open no member (trailing garbage) are refused: gzip itself
// warns of them, and they may be a second file glued on by mistake.
static void gzip_member_end(gzip_input *z, bool *ended, const char **problem) {
    z->member_open = false;
    if (!gzip_more(z, ended, problem)) {
        if (!*problem) *ended = true;
        return;
    }
    if (z->z.avail_in >= 2 ? !gzip_magic((const char *)z->z.next_in, 2) : z->z.next_in[0] != 0x1f) {
        gzip_fail(z, "gzip data: bytes that are no gzip data after its end", ended, problem);
        return;
    }
    inflateReset(&z->z);
    z->member_open = true;
}

size_t gzip_input_read(gzip_input *z, char *out, size_t want, bool *ended, const char **problem) {
    size_t given = 0;
    *problem = nullptr;
    *ended = false;
    while (given < want && !*ended) {
        if (!z->member_open) {
            gzip_member_end(z, ended, problem);
            continue;
        }
        if (!gzip_more(z, ended, problem)) {
            if (!*problem) gzip_fail(z, "gzip data: unexpected end of file", ended, problem);
            break;
        }
        size_t room = want - given;
        z->z.next_out = (Bytef *)out + given;
        z->z.avail_out = room > UINT_MAX ? UINT_MAX : (uInt)room;
        uInt before = z->z.avail_out;
        int status = inflate(&z->z, Z_NO_FLUSH);
        given += before - z->z.avail_out;
        if (status == Z_STREAM_END) {
            z->member_open = false;
        } else if (status == Z_MEM_ERROR) {
            gzip_memory_exhausted();
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            char what[160];
            snprintf(what, sizeof what, "gzip data: %s", z->z.msg ? z->z.msg : zError(status));
            gzip_fail(z, what, ended, problem);
        }
    }
    return given;
}
