// Lock files of output prefixes; see run_lock.h.
#include "run/run_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/output_file.h"
#include "base/stop.h"

namespace {

// The lock this process holds; read by the signal handler.
char held_path[4096];
dev_t held_dev;
ino_t held_ino;
int held_fd = -1;
std::atomic<int> held(0);

// Removes the lock file when it is still the one this process made (a run
// given --force may have replaced it). Async-signal-safe.
void lock_remove(void) {
    struct stat st;
    if (held.load() && stat(held_path, &st) == 0 && st.st_dev == held_dev && st.st_ino == held_ino)
        unlink(held_path);
}

void lock_release_at_exit(void) {
    lock_remove();
    held.store(0);
    if (held_fd >= 0) close(held_fd);
    held_fd = -1;
}

std::string host_name(void) {
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "unknown";
    host[strcspn(host, " \t\n")] = '\0';
    return host;
}

std::string owner_text(void) { return std::to_string((long)getpid()) + " " + host_name() + "\n"; }

[[noreturn]] void write_failed(const char *path) {
    tv_fatal("Error writing file: %s", path);
}

// Writes our text into the open lock file, from its start.
bool lock_write_owner(int fd) {
    std::string text = owner_text();
    return ftruncate(fd, 0) == 0 && pwrite(fd, text.data(), text.size(), 0) == (ssize_t)text.size();
}

enum lock_state { LOCK_GRANTED, LOCK_HELD_ELSEWHERE, LOCK_UNSUPPORTED };

// A write lock on the whole file, held by the kernel for as long as this
// process lives (a dead process holds none). A file system without such
// locks (ENOLCK and the like) grants nothing and refuses nothing: the
// process id in the file is then the only guard.
lock_state lock_whole_file(int fd) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &fl) == 0) return LOCK_GRANTED;
    return errno == EAGAIN || errno == EACCES ? LOCK_HELD_ELSEWHERE : LOCK_UNSUPPORTED;
}

void hold(int fd, const char *path) {
    struct stat st;
    fstat(fd, &st);
    snprintf(held_path, sizeof held_path, "%s", path);
    held_dev = st.st_dev;
    held_ino = st.st_ino;
    held_fd = fd;
    held.store(1);
    atexit(lock_release_at_exit);
    stop_on_abrupt_exit(lock_remove);
}

// Makes a new lock file that appears whole and already locked: written
// under a temporary name, locked, then linked to its name (which fails
// when the name exists). Where links cannot be made, it is created in
// place. Returns true when the lock is ours, false when the name exists.
bool lock_create(const char *path) {
    std::string temp = output_file_temp_name(path, "lock");
    unlink(temp.c_str());   // left by a killed process with our number
    int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) write_failed(path);
    if (!lock_write_owner(fd)) {
        close(fd);
        unlink(temp.c_str());
        write_failed(path);
    }
    lock_whole_file(fd);
    int linked = link(temp.c_str(), path);
    int link_errno = errno;
    unlink(temp.c_str());
    if (linked == 0) {
        hold(fd, path);
        return true;
    }
    close(fd);
    if (link_errno == EEXIST) return false;
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) return false;
    if (fd < 0) write_failed(path);
    if (!lock_write_owner(fd)) {
        close(fd);
        unlink(path);
        write_failed(path);
    }
    lock_whole_file(fd);
    hold(fd, path);
    return true;
}

// Whether the process named by the lock text may still run, where the
// kernel's lock cannot tell: on another machine (whose locks a shared file
// system may not show here) it may; on this one, when locks are not
// supported, while a process of that number lives.
bool owner_may_run(long pid, const std::string &host, lock_state lock) {
    if (host != host_name()) return true;
    if (lock != LOCK_UNSUPPORTED) return false;
    if (pid <= 0 || pid > INT_MAX || pid == (long)getpid()) return false;
    return kill((pid_t)pid, 0) == 0 || errno == EPERM;
}

bool process_ended(long pid) {
    return pid <= 0 || pid > INT_MAX || (kill((pid_t)pid, 0) != 0 && errno == ESRCH);
}

enum lock_verdict { LOCK_TAKEN, LOCK_RETRY };

// Examines the existing lock file: takes it over when it is stale (or when
// forced), refuses when its run lives.
lock_verdict lock_examine(const char *path, const char *prefix, int force) {
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return LOCK_RETRY;   // released meanwhile
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        tv_fatal("Cannot use the lock file %s: %s", path,
                 fd < 0 && errno != ELOOP ? strerror(errno) : "not a regular file");
    }
    lock_state lock = lock_whole_file(fd);
    bool free_to_take = lock != LOCK_HELD_ELSEWHERE;
    struct stat now;
    if (free_to_take && (stat(path, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev)) {
        close(fd);   // replaced while we looked: look again
        return LOCK_RETRY;
    }
    char text[512] = "";
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    text[n > 0 ? n : 0] = '\0';
    long pid = 0;
    char host[256] = "";
    bool named = sscanf(text, "%ld %255s", &pid, host) == 2;
    bool alive = !free_to_take || (named && owner_may_run(pid, host, lock));
    std::string owner = named ? "process " + std::to_string(pid) + " on " + host : "another process";
    if (alive && !force) {
        close(fd);
        tv_fatal("Output prefix %s is in use by %s (lock file %s); wait for that run to end or "
                 "use --force to take the prefix over", prefix, owner.c_str(), path);
    }
    if (alive) {
        tv_error("Taking over the lock file %s of %s (--force)", path, owner.c_str());
        unlink(path);
        close(fd);
        return LOCK_RETRY;
    }
    if (named && process_ended(pid))
        tv_error("Taking over the lock file %s of process %ld, which has ended", path, pid);
    else if (named)
        tv_error("Taking over the lock file %s of process %ld, which no longer holds it", path, pid);
    else tv_error("Taking over the lock file %s, which names no process", path);
    if (!lock_write_owner(fd)) write_failed(path);
    hold(fd, path);
    return LOCK_TAKEN;
}

}  // namespace

void run_lock_take(const char *prefix, int force) {
    std::string path = std::string(prefix) + ".lock";
    for (int tries = 0; tries < 20; tries++) {
        if (lock_create(path.c_str())) return;
        if (lock_examine(path.c_str(), prefix, force) == LOCK_TAKEN) return;
    }
    tv_fatal("Cannot take the lock file %s: it keeps changing", path.c_str());
}
