// Atomic replacement of result files through a temporary file and rename.
#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/stop.h"

// The folder part of a path with its slash ("" for the working directory).
static std::string folder_of(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? std::string(path, (size_t)(slash - path) + 1) : std::string();
}

static char *copy_text(const std::string &s) {
    char *c = (char *)malloc(s.size() + 1);
    if (!c) {
        tv_fatal("Error allocating output file name. Not enough memory?");
    }
    memcpy(c, s.c_str(), s.size() + 1);
    return c;
}

// The temporary file being written, for a program that a second signal
// ends at once: the handler removes it, so no temporary file is left
// behind. The name is set before the file is created and cleared after it
// is renamed or removed; `active_temp_set` tells the handler whether the
// buffer holds a whole name. Result files are written by one thread.
static char active_temp[4096];
static std::atomic<int> active_temp_set(0);

static void active_temp_remove(void) {
    if (active_temp_set.load()) unlink(active_temp);
}

static void active_temp_note(const std::string &temp) {
    active_temp_set.store(0);
    if (temp.size() >= sizeof active_temp) return;
    memcpy(active_temp, temp.c_str(), temp.size() + 1);
    active_temp_set.store(1);
    stop_on_abrupt_exit(active_temp_remove);
}

// Opens a fresh temporary file in the folder of path. The name is short
// (process id and a counter), so it fits wherever the final name fits.
static int temp_create(const char *path, std::string *temp) {
    static std::atomic<unsigned> counter(0);
    for (int tries = 0; tries < 100; tries++) {
        *temp = folder_of(path) + ".tarvo-" + std::to_string((long)getpid()) + "-" +
                std::to_string(counter.fetch_add(1)) + ".tmp";
        active_temp_note(*temp);
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

static output_file *output_file_record(FILE *stream, const char *path, const char *temp) {
    output_file *o = (output_file *)malloc(sizeof(output_file));
    if (!o) {
        tv_fatal("Error allocating output file. Not enough memory?");
    }
    o->stream = stream;
    o->path = copy_text(path);
    o->temp_path = temp ? copy_text(temp) : nullptr;
    return o;
}

// True when path names an existing object that is neither a regular file
// nor a symbolic link.
static bool is_special(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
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
    FILE *stream = fdopen(fd, "a");
    if (!stream) {
        close(fd);
        return nullptr;
    }
    return output_file_record(stream, path, nullptr);
}

output_file *output_file_open(const char *path, int keep_content) {
    if (is_special(path)) {
        FILE *stream = fopen(path, keep_content ? "a" : "w");
        return stream ? output_file_record(stream, path, nullptr) : nullptr;
    }
    if (keep_content) {
        bool is_link;
        output_file *o = append_open(path, &is_link);
        if (o || !is_link) return o;
    }
    std::string temp;
    int fd = temp_create(path, &temp);
    if (fd < 0) {
        active_temp_set.store(0);
        return nullptr;
    }
    FILE *stream = fdopen(fd, "w");
    if (!stream) {
        close(fd);
        unlink(temp.c_str());
        active_temp_set.store(0);
        return nullptr;
    }
    return output_file_record(stream, path, temp.c_str());
}

static void output_file_free(output_file *o) {
    free(o->path);
    free(o->temp_path);
    free(o);
}

int output_file_finish(output_file *o, int quiet) {
    bool failed = fflush(o->stream) != 0;
    failed |= ferror(o->stream) != 0;
    if (o->temp_path) failed |= fsync(fileno(o->stream)) != 0;
    failed |= fclose(o->stream) != 0;
    if (o->temp_path) failed = failed || rename(o->temp_path, o->path) != 0;
    if (failed && o->temp_path) unlink(o->temp_path);
    active_temp_set.store(0);
    if (failed && !quiet) tv_error("Error writing file: %s", o->path);
    output_file_free(o);
    return failed ? 0 : 1;
}

void output_file_close(output_file *o) {
    std::string path = o->path;
    if (!output_file_finish(o, 1)) tv_fatal("Error writing file: %s", path.c_str());
}

void output_file_discard(output_file *o) {
    fclose(o->stream);
    if (o->temp_path) unlink(o->temp_path);
    active_temp_set.store(0);
    output_file_free(o);
}
