// Standard output and error that may go away; see standard_streams.h.
#include "run/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

enum stream_state { STREAM_THERE, STREAM_CLOSED_AT_START, STREAM_LOST };

struct stream_note {
    stream_state state = STREAM_THERE;
    int generation = 0;
};

stream_note notes[3];

bool closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Puts /dev/null at descriptor fd.
void to_null(int fd) {
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) return;
    if (null != fd) {
        dup2(null, fd);
        close(null);
    }
}

// A pipe without a reader polls as an error, a hung-up terminal or a
// closed socket as hung up; a file, even a full one, as writable.
bool reader_gone(int fd) {
    struct pollfd p = {fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

void check(FILE *stream, int fd, int generations_done) {
    if (!ferror(stream) || !reader_gone(fd)) return;
    to_null(fd);
    clearerr(stream);
    if (notes[fd].state == STREAM_THERE) {
        notes[fd].state = STREAM_LOST;
        notes[fd].generation = generations_done;
    }
}

std::string note_line(const char *key, const stream_note &n) {
    if (n.state == STREAM_CLOSED_AT_START)
        return std::string(key) + " = closed when the run started; its output was discarded\n";
    if (n.state == STREAM_LOST)
        return std::string(key) + " = lost by generation " + std::to_string(n.generation) +
               " (its reader went away); its output since then was discarded\n";
    return "";
}

}  // namespace

void standard_streams_open(void) {
    for (int fd = 0; fd <= 2; fd++)
        if (closed(fd)) {
            to_null(fd);
            notes[fd].state = STREAM_CLOSED_AT_START;
        }
}

void standard_streams_check(int generations_done) {
    check(stdout, 1, generations_done);
    check(stderr, 2, generations_done);
}

std::string standard_streams_notes(void) {
    return note_line("standard_output", notes[1]) + note_line("standard_error", notes[2]);
}
