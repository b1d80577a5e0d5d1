// Atomic replacement of result files through a temporary file and rename.
#include "base/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/checksum.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/owner.h"
#include "base/stop.h"

// The folder part of a path with its slash ("" for the working directory).
static std::string folder_of(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? std::string(path, (size_t)(slash - path) + 1) : std::string();
}

// Eight hexadecimal digits of the host name's checksum, which tell the
// temporary files of this host from those of another one that shares the
// folder.
static const std::string &host_tag(void) {
    static std::string tag;
    if (tag.empty()) {
        char host[256] = "";
        if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        char text[16];
        snprintf(text, sizeof text, "%08x", (unsigned)(fnv1a64(FNV1A64_START, host, strlen(host)) & 0xffffffffu));
        tag = text;
    }
    return tag;
}

static std::string temp_prefix(void) { return ".tarvo-" + host_tag() + "-"; }

std::string output_file_temp_name(const char *path, const std::string &tag) {
    return folder_of(path) + temp_prefix() + std::to_string((long)getpid()) + "-" + tag + ".tmp";
}

// Temporary files that a program ended at once by a signal removes in the
// handler, so that none is left behind: the one being written and those of
// a staged set. A name is set before its file is created and cleared after
// it is renamed or removed; `set` tells the handler whether the buffer
// holds a whole name. Result files are written by one thread.
struct temp_slot {
    char path[PATH_MAX];
    std::atomic<int> set;
};
static const int kMaxStaged = 16;
static temp_slot active_temp;
static temp_slot staged_temp[kMaxStaged];
static char staged_final[kMaxStaged][PATH_MAX];
static int staged_count = 0;
static bool staging = false;

static void temps_remove(void) {
    if (active_temp.set.load()) unlink(active_temp.path);
    for (temp_slot &s : staged_temp)
        if (s.set.load()) unlink(s.path);
}

static bool slot_note(temp_slot *slot, const char *path) {
    slot->set.store(0);
    size_t n = strlen(path);
    if (n >= sizeof slot->path) return false;
    memcpy(slot->path, path, n + 1);
    slot->set.store(1);
    stop_on_abrupt_exit(temps_remove);
    return true;
}

// Opens a fresh temporary file in the folder of path. The name is short
// (host, process id and a counter), so it fits wherever the final name fits.
static int temp_create(const char *path, std::string *temp) {
    static std::atomic<unsigned> counter(0);
    for (int tries = 0; tries < 100; tries++) {
        *temp = output_file_temp_name(path, std::to_string(counter.fetch_add(1)));
        slot_note(&active_temp, temp->c_str());
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The record of an open stream (and of its temporary file, when not null).
// When the record cannot be made, nothing of the file is left behind: the
// stream is closed and the temporary file removed before the failure.
static output_file *output_file_record(FILE *stream, const char *path, const char *temp,
                                       long long start_length) {
    const char *what = "output file";
    try {
        std::unique_ptr<output_file> o(new output_file());
        o->stream = stream;
        o->start_length = start_length;
        what = "output file name";
        o->path = path;
        if (temp) o->temp_path = temp;
        return o.release();
    } catch (const std::bad_alloc &) {
        fclose(stream);
        if (temp) {
            unlink(temp);
            active_temp.set.store(0);
        }
        tv_fatal("Error allocating %s. Not enough memory?", what);
    }
}

// True when path names an existing object that is neither a regular file
// nor a symbolic link.
static bool is_special(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

// Seconds a named pipe is still waited for once a stop has been asked for.
static const double kPipeGraceSeconds = 3.0;
// How often the wait for a pipe's reader looks at the stop request.
static const long kPipeWakeNanoseconds = 200000000L;

static void wake_up(int) {}

// A timer that interrupts the calling thread's blocking calls (EINTR) every
// kPipeWakeNanoseconds, with SIGURG and a handler that does not restart
// them. Returns false when no timer can be made (the wait then blocks).
static bool wake_timer_start(timer_t *timer, struct sigaction *old) {
    struct sigaction sa = {};
    sa.sa_handler = wake_up;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGURG, &sa, old);
    struct sigevent ev = {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = SIGURG;
    ev._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &ev, timer) != 0) return false;
    struct itimerspec period = {{0, kPipeWakeNanoseconds}, {0, kPipeWakeNanoseconds}};
    timer_settime(*timer, 0, &period, nullptr);
    return true;
}

// Waits until a reader opens the named pipe at path, blocking in open as
// long as no stop is asked for; after a stop, for kPipeGraceSeconds more.
// Returns the descriptor, or -1 (errno ENXIO when given up).
static int pipe_wait(const char *path, int flags) {
    timer_t timer;
    struct sigaction old;
    bool timed = wake_timer_start(&timer, &old);
    double give_up = -1;
    int fd;
    for (;;) {
        if (run_stop_requested()) {
            double now = monotonic_seconds();
            if (give_up < 0) give_up = now + kPipeGraceSeconds;
            if (now >= give_up) {
                tv_error("Nobody reads the named pipe %s: given up after the stop", path);
                fd = -1;
                errno = ENXIO;
                break;
            }
        }
        fd = open(path, flags);
        if (fd >= 0 || errno != EINTR) break;
    }
    int saved = errno;
    if (timed) timer_delete(timer);
    sigaction(SIGURG, &old, nullptr);
    errno = saved;
    return fd;
}

// Opens a device, pipe or other special file for writing in place. The
// open never blocks a stop: a pipe without a reader is waited for by
// pipe_wait. The descriptor is made blocking for the writes.
static output_file *special_open(const char *path, int keep_content) {
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (keep_content ? O_APPEND : O_TRUNC);
    int fd = open(path, flags | O_NONBLOCK);
    if (fd < 0 && errno == ENXIO) fd = pipe_wait(path, flags);
    if (fd < 0) return nullptr;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *stream = fdopen(fd, keep_content ? "a" : "w");
    if (!stream) {
        close(fd);
        return nullptr;
    }
    return output_file_record(stream, path, nullptr, -1);
}

// Opens a regular file (or a new one) at path for appending in place. A
// log that grows a block at a time stays linear this way: copying it into a
// temporary file for every block would cost time quadratic in its length.
// Sets *is_link when path is a symbolic link, which is never followed.
static output_file *append_open(const char *path, bool *is_link) {
    *is_link = false;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        *is_link = errno == ELOOP;
        return nullptr;
    }
    struct stat st;
    FILE *stream = fstat(fd, &st) == 0 ? fdopen(fd, "a") : nullptr;
    if (!stream) {
        close(fd);
        return nullptr;
    }
    return output_file_record(stream, path, nullptr, (long long)st.st_size);
}

output_file *output_file_open(const char *path, int keep_content) {
    if (is_special(path)) {
        output_file *o = special_open(path, keep_content);
        if (o || errno != ENOENT) return o;   // gone meanwhile: a file as any other
    }
    if (keep_content) {
        bool is_link;
        output_file *o = append_open(path, &is_link);
        if (o || !is_link) return o;
    }
    std::string temp;
    int fd = temp_create(path, &temp);
    if (fd < 0) {
        active_temp.set.store(0);
        return nullptr;
    }
    FILE *stream = fdopen(fd, "w");
    if (!stream) {
        close(fd);
        unlink(temp.c_str());
        active_temp.set.store(0);
        return nullptr;
    }
    return output_file_record(stream, path, temp.c_str(), -1);
}

// Keeps the closed temporary file of o for output_file_stage_commit.
// False when the set is full or a name too long: the caller renames it.
static bool stage_keep(const output_file *o) {
    if (staged_count >= kMaxStaged || o->path.size() >= PATH_MAX) return false;
    if (!slot_note(&staged_temp[staged_count], o->temp_path.c_str())) return false;
    memcpy(staged_final[staged_count], o->path.c_str(), o->path.size() + 1);
    staged_count++;
    return true;
}

// Flushes and closes the stream; true when every write reached the file.
// An appended log that failed is cut back to its length before the write
// (through a second descriptor, since closing the stream may write again).
static bool stream_close(output_file *o) {
    bool failed = fflush(o->stream) != 0;
    failed |= ferror(o->stream) != 0;
    int fd = fileno(o->stream);
    if (!o->temp_path.empty()) failed |= fsync(fd) != 0;
    int keep = o->start_length >= 0 ? dup(fd) : -1;
    failed |= fclose(o->stream) != 0;
    if (keep >= 0) {
        if (failed && ftruncate(keep, (off_t)o->start_length) != 0) failed = true;
        close(keep);
    }
    return !failed;
}

// Closes the stream and puts the file in place; true when it is. The
// record stays the caller's.
static bool file_finish(output_file *o) {
    bool failed = !stream_close(o);
    if (!failed && !o->temp_path.empty() && !(staging && stage_keep(o)))
        failed = rename(o->temp_path.c_str(), o->path.c_str()) != 0;
    if (failed && !o->temp_path.empty()) unlink(o->temp_path.c_str());
    active_temp.set.store(0);
    return !failed;
}

int output_file_finish(output_file *o, int quiet) {
    std::unique_ptr<output_file> owned(o);
    bool done = file_finish(o);
    if (!done && !quiet) tv_error("Error writing file: %s", o->path.c_str());
    return done ? 1 : 0;
}

void output_file_close(output_file *o) {
    std::unique_ptr<output_file> owned(o);
    if (!file_finish(o)) tv_fatal("Error writing file: %s", o->path.c_str());
}

void output_file_discard(output_file *o) {
    fclose(o->stream);
    if (!o->temp_path.empty()) unlink(o->temp_path.c_str());
    active_temp.set.store(0);
    delete o;
}

void output_file_stage_begin(void) {
    output_file_stage_discard();
    staging = true;
}

// Syncs the folder of path, so that renames in it survive a crash.
static void folder_sync(const char *path) {
    std::string folder = folder_of(path);
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void output_file_stage_end(void) { staging = false; }

void output_file_stage_commit(void) {
    staging = false;
    for (int i = 0; i < staged_count; i++) {
        if (rename(staged_temp[i].path, staged_final[i]) != 0) {
            std::string failed = staged_final[i];
            output_file_stage_discard();
            tv_fatal("Error writing file: %s", failed.c_str());
        }
        staged_temp[i].set.store(0);
        if (i == staged_count - 1 || strcmp(folder_of(staged_final[i]).c_str(),
                                            folder_of(staged_final[i + 1]).c_str()) != 0)
            folder_sync(staged_final[i]);
    }
    staged_count = 0;
}

void output_file_stage_discard(void) {
    staging = false;
    for (int i = 0; i < staged_count; i++) {
        if (staged_temp[i].set.load()) unlink(staged_temp[i].path);
        staged_temp[i].set.store(0);
    }
    staged_count = 0;
}

// The process id in a temporary name after its host part ("<pid>-<tag>.tmp"),
// or 0 when the rest is not of that form.
static long temp_owner(const char *rest) {
    char *end;
    errno = 0;
    long pid = strtol(rest, &end, 10);
    size_t n = strlen(rest);
    if (errno != 0 || end == rest || *end != '-' || pid <= 0 || pid > INT_MAX) return 0;
    if (n < 4 || strcmp(rest + n - 4, ".tmp") != 0) return 0;
    return pid;
}

int output_file_remove_stale(const char *path) {
    std::string folder = folder_of(path);
    DIR *d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return 0;
    std::string prefix = temp_prefix();
    int removed = 0;
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        long pid = temp_owner(e->d_name + prefix.size());
        if (pid == 0 || pid == (long)getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
        std::string name = folder + e->d_name;
        struct stat st;
        if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(name.c_str()) == 0)
            removed++;
    }
    closedir(d);
    return removed;
}
