// Line reading (read_line, and the block reader of every input file),
// whitespace trimming, file tests, checksums and checked closing of output
// files.
#include "base/utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/error.h"

static int is_space(char c) { return isspace((unsigned char)c); }

[[noreturn]] static void line_memory_exhausted(void) {
    tv_fatal("Error allocating line buffer. Not enough memory?");
}

// Reads pieces of at most 1023 bytes until one ends in a line feed; the
// result block grows by 1024 bytes per further piece (one resize each).
// Running out of memory is fatal: a null result must keep meaning a blank
// line or the end of the input.
char *read_line(FILE *stream) {
    if (feof(stream)) return nullptr;
    size_t size = 1024;
    char *line = (char *)malloc(size);
    if (!line) line_memory_exhausted();
    line[0] = '\0';
    size_t length = 0;
    char piece[1024];
    while (fgets(piece, sizeof piece, stream)) {
        size_t n = strlen(piece);
        memcpy(line + length, piece, n + 1);
        length += n;
        if (n > 0 && piece[n - 1] == '\n') break;
        char *grown = (char *)realloc(line, size + 1024);
        if (!grown) {
            free(line);
            line_memory_exhausted();
        }
        line = grown;
        size += 1024;
    }
    size_t first = 0;
    while (first < length && is_space(line[first])) first++;
    if (first == length) {
        free(line);
        return nullptr;
    }
    while (length > 0 && is_space(line[length - 1])) length--;
    line[length] = '\0';
    return line;
}

char *trimwhitespace(char *s) {
    while (is_space(*s)) s++;
    if (*s == '\0') return s;
    char *end = s + strlen(s) - 1;
    while (end > s && is_space(*end)) end--;
    end[1] = '\0';
    return s;
}

// Reads a decimal int: whitespace skipped, an optional sign, then the
// digits up to the first other byte, which is given back. False when no
// digit follows the sign or the number doesn't fit an int. get() yields
// the next byte or EOF, unget(c) gives back the byte c just taken.
// O(digits).
template <typename Get, typename Unget>
static bool parse_decimal_int(Get get, Unget unget, int *value) {
    int c;
    do c = get();
    while (c != EOF && isspace(c));
    bool negative = c == '-';
    if (c == '+' || c == '-') c = get();
    if (c == EOF || !isdigit(c)) return false;
    long long v = 0;
    for (; c != EOF && isdigit(c); c = get())
        if (v <= (long long)INT_MAX + 1) v = v * 10 + (c - '0');
    if (c != EOF) unget(c);
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    *value = (int)v;
    return true;
}

/* ---- Block line input -------------------------------------------------- */

static const size_t LINE_BLOCK = (size_t)1 << 17;

void line_source_begin(line_source *s, FILE *f, void (*before_refill)(void *), void *owner) {
    s->f = f;
    s->data = (char *)malloc(LINE_BLOCK + 1);
    if (!s->data) line_memory_exhausted();
    s->capacity = LINE_BLOCK;
    s->next = s->end = 0;
    s->drained = false;
    s->trim = LINE_TRIM_SPACE;
    s->line_feed = false;
    s->before_refill = before_refill;
    s->owner = owner;
    for (int c = 0; c < 256; c++) s->space[c] = isspace(c) != 0;
}

// Moves the unread bytes to the front and reads more behind them; a buffer
// full of one line doubles first. Amortised O(bytes read).
static void line_source_refill(line_source *s) {
    if (s->before_refill) s->before_refill(s->owner);
    size_t kept = s->end - s->next;
    if (kept > 0 && s->next > 0) memmove(s->data, s->data + s->next, kept);
    s->next = 0;
    s->end = kept;
    if (kept == s->capacity) {
        if (s->capacity > (SIZE_MAX - 1) / 2) line_memory_exhausted();
        char *grown = (char *)realloc(s->data, 2 * s->capacity + 1);
        if (!grown) line_memory_exhausted();
        s->data = grown;
        s->capacity *= 2;
    }
    size_t want = s->capacity - kept;
    size_t got = fread(s->data + kept, 1, want, s->f);
    s->end = kept + got;
    if (got < want) s->drained = true;
}

// Index of the line feed that ends the line at next (refilling as needed),
// or end when the input ends first. Amortised O(length of the line).
static size_t line_source_line_end(line_source *s) {
    size_t scanned = 0;   // bytes after next known to hold no line feed
    for (;;) {
        const char *from = s->data + s->next + scanned;
        const char *lf = (const char *)memchr(from, '\n', s->end - s->next - scanned);
        if (lf) return (size_t)(lf - s->data);
        if (s->drained) return s->end;
        scanned = s->end - s->next;
        line_source_refill(s);
    }
}

// Cuts the trailing whitespace (or a carriage return, or nothing, as the
// source is set) off line[0, length) and terminates it there. O(length of
// the cut).
static line_kind line_source_trim(const line_source *s, char *line, size_t length) {
    if (s->trim == LINE_TRIM_CR) {
        if (length > 0 && line[length - 1] == '\r') length--;
    } else if (s->trim == LINE_TRIM_SPACE) {
        while (length > 0 && s->space[(unsigned char)line[length - 1]]) length--;
    }
    line[length] = '\0';
    return length > 0 ? LINE_TEXT : LINE_BLANK;
}

line_kind line_source_next(line_source *s, char **line) {
    if (s->next == s->end && !s->drained) line_source_refill(s);
    if (s->next == s->end) return LINE_END;
    size_t stop = line_source_line_end(s);
    char *start = s->data + s->next;
    size_t length = stop - s->next;
    s->line_feed = stop < s->end;
    s->next = s->line_feed ? stop + 1 : stop;
    *line = start;
    if (memchr(start, '\0', length)) {
        start[length] = '\0';
        return LINE_NUL;
    }
    return line_source_trim(s, start, length);
}

int line_source_getc(line_source *s) {
    if (s->next == s->end) {
        if (s->drained) return EOF;
        line_source_refill(s);
        if (s->next == s->end) return EOF;
    }
    return (unsigned char)s->data[s->next++];
}

void line_source_unget(line_source *s) { s->next--; }

bool line_source_read_int(line_source *s, int *value) {
    return parse_decimal_int([s] { return line_source_getc(s); },
                             [s](int) { line_source_unget(s); }, value);
}

// The bytes of one number being scanned, of any length: on the stack up to
// a size that every ordinary number fits, on the heap beyond it.
struct number_text {
    char small[128];
    std::string big;
    size_t n = 0;
    void add(int c) {
        if (n < sizeof small - 1) {
            small[n] = (char)c;
        } else {
            if (n == sizeof small - 1) big.assign(small, n);
            big.push_back((char)c);
        }
        n++;
    }
    char last() const { return n < sizeof small ? small[n - 1] : big[n - 1]; }
    const char *text() {
        if (n >= sizeof small) return big.c_str();
        small[n] = '\0';
        return small;
    }
};

// Takes the letters of word (lower case) in any case; false at the first
// other byte, which is taken too.
template <typename Get>
static bool scan_word(Get get, number_text *t, const char *word) {
    for (; *word; word++) {
        int c = get();
        if (c == EOF || tolower(c) != *word) return false;
        t->add(c);
    }
    return true;
}

// The value of the longest number at the start of the scanned bytes.
static number_scan scan_value(number_text *t, float *value) {
    const char *text = t->text();
    char *end;
    float v = strtof(text, &end);
    if (end == text) return NUMBER_NONE;
    *value = v;
    return NUMBER_READ;
}

// Scans one number as line_source_read_float describes; get() yields the
// next byte or EOF, unget() gives back the byte just taken. O(bytes taken).
template <typename Get, typename Unget>
static number_scan scan_float(Get get, Unget unget, float *value) {
    number_text t;
    int c;
    do c = get();
    while (c != EOF && isspace(c));
    if (c == EOF) return NUMBER_END;
    bool got_sign = c == '-' || c == '+';
    if (got_sign) {
        t.add(c);
        if ((c = get()) == EOF) return NUMBER_NONE;
    }
    if (tolower(c) == 'n') {
        t.add(c);
        return scan_word(get, &t, "an") ? scan_value(&t, value) : NUMBER_NONE;
    }
    if (tolower(c) == 'i') {
        t.add(c);
        if (!scan_word(get, &t, "nf")) return NUMBER_NONE;
        c = get();
        if (c != EOF && tolower(c) == 'i') {
            t.add(c);
            if (!scan_word(get, &t, "nity")) return NUMBER_NONE;
        } else if (c != EOF) {
            unget();
        }
        return scan_value(&t, value);
    }
    // A mantissa of digits with at most one point, then an exponent: e and
    // decimal digits, or after "0x" hexadecimal digits and p. The exponent
    // may have a sign right after its letter; a hexadecimal mantissa needs a
    // digit or a point after "0x".
    int exponent_letter = 'e';
    bool hex = false, got_digit = false, got_dot = false, got_exponent = false;
    if (c == '0') {
        t.add(c);
        c = get();
        if (c != EOF && tolower(c) == 'x') {
            t.add(c);
            hex = true;
            exponent_letter = 'p';
            c = get();
        } else {
            got_digit = true;
        }
    }
    for (; c != EOF; c = get()) {
        if (isdigit(c) || (hex && !got_exponent && isxdigit(c))) {
            t.add(c);
            got_digit = true;
        } else if (got_exponent && t.last() == exponent_letter && (c == '-' || c == '+')) {
            t.add(c);
        } else if (got_digit && !got_exponent && tolower(c) == exponent_letter) {
            t.add(exponent_letter);
            got_exponent = got_dot = true;
        } else if (!got_dot && c == '.') {
            t.add(c);
            got_dot = true;
        } else {
            unget();
            break;
        }
    }
    if (t.n == (size_t)got_sign || (hex && t.n == 2 + (size_t)got_sign)) return NUMBER_NONE;
    return scan_value(&t, value);
}

number_scan line_source_read_float(line_source *s, float *value) {
    return scan_float([s] { return line_source_getc(s); }, [s] { line_source_unget(s); }, value);
}

void line_source_close(line_source *s, bool ended) {
    if (!ended && s->next < s->end) fseek(s->f, -(long)(s->end - s->next), SEEK_CUR);
    free(s->data);
    s->data = nullptr;
}

int is_dir(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

int file_exists(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    fclose(f);
    return 1;
}

double monotonic_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

uint64_t fnv1a64(uint64_t h, const void *data, size_t n) {
    const unsigned char *b = (const unsigned char *)data;
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001b3ULL;
    return h;
}

bool file_checksum(const char *path, uint64_t *size, uint64_t *checksum) {
    // Opened without blocking (a pipe nobody writes to would wait forever),
    // and read only when it is a regular file.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return false;
    }
    static const size_t block = 65536;
    unsigned char *buffer = (unsigned char *)malloc(block);
    if (!buffer) {
        fclose(f);
        tv_fatal("Error allocating checksum buffer. Not enough memory?");
    }
    uint64_t h = FNV1A64_START, total = 0;
    size_t n;
    while ((n = fread(buffer, 1, block, f)) > 0) {
        h = fnv1a64(h, buffer, n);
        total += n;
    }
    bool ok = !ferror(f);
    free(buffer);
    fclose(f);
    if (ok) {
        *size = total;
        *checksum = h;
    }
    return ok;
}

void tv_close_output(FILE *f, const char *path) {
    int failed = fflush(f) != 0;
    failed |= ferror(f) != 0;
    failed |= fclose(f) != 0;
    if (failed) {
        tv_fatal("Error writing file: %s", path);
    }
}
