// The block line reader of every input file.
#include "base/line_source.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/gzip_input.h"
#include "base/owner.h"

[[noreturn]] static void line_memory_exhausted(void) {
    tv_fatal("Error allocating line buffer. Not enough memory?");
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
    tv_allocating("line buffer", [s] { s->data.resize(LINE_BLOCK + 1); });
    s->capacity = LINE_BLOCK;
    s->next = s->end = 0;
    s->drained = false;
    s->started = false;
    s->text = true;
    s->trim = LINE_TRIM_SPACE;
    s->line_feed = false;
    s->took_line = true;
    s->after_cr = s->before_after_cr = false;
    s->length_limit = LINE_LENGTH_LIMIT;
    s->line = 1;
    s->problem = nullptr;
    s->refusal = nullptr;
    s->path = nullptr;
    s->nul_at = s->nul_limit = 0;
    s->cr_at = s->cr_limit = 0;
    s->gz.reset();
    s->before_refill = before_refill;
    s->owner = owner;
    for (int c = 0; c < 256; c++) s->space[c] = isspace(c) != 0;
}

void line_source_refusal(line_source *s, const char *message, const char *path) {
    s->refusal = message;
    s->path = path;
}

long line_source_line(const line_source *s) {
    return s->took_line && s->line_feed ? s->line - 1 : s->line;
}

void line_source_refuse(const line_source *s, const char *reason, ...) {
    char why[512];
    va_list args;
    va_start(args, reason);
    vsnprintf(why, sizeof why, reason, args);
    va_end(args);
    tv_fatal("%s%s\nline %ld: %s", s->refusal ? s->refusal : "Error reading file: ",
             s->path ? s->path : "", line_source_line(s), why);
}

// The input can't be read on: with a refusal set this fails at once.
static void line_source_problem(line_source *s, const char *problem) {
    s->problem = problem;
    s->drained = true;
    if (s->refusal) line_source_refuse(s, "%s", problem);
}

// The magic bytes of compressed or archive formats other than gzip.
static const char *foreign_compression(const char *b, size_t n) {
    static const struct {
        const char *magic;
        size_t length;
        const char *problem;
    } kinds[] = {
        {"BZh", 3, "this is bzip2 data: decompress it first (gzip is read as it is)"},
        {"\xfd" "7zXZ", 6, "this is xz data: decompress it first (gzip is read as it is)"},
        {"\x28\xb5\x2f\xfd", 4, "this is zstd data: decompress it first (gzip is read as it is)"},
        {"PK\x03\x04", 4, "this is a zip archive (a spreadsheet?): export it as text first"},
        {"7z\xbc\xaf\x27\x1c", 6, "this is a 7z archive: extract it first"},
    };
    for (const auto &k : kinds)
        if (n >= k.length && memcmp(b, k.magic, k.length) == 0 &&
            (k.length > 3 || (n > 3 && b[3] >= '1' && b[3] <= '9')))
            return k.problem;
    return nullptr;
}

// Reads up to want bytes into to: from the file, or inflated from its gzip
// data. Sets drained at the end of the input and the problem on a failure.
static size_t line_source_fill(line_source *s, char *to, size_t want) {
    if (s->gz) {
        bool ended = false;
        const char *problem = nullptr;
        size_t got = gzip_input_read(s->gz.get(), to, want, &ended, &problem);
        if (ended) s->drained = true;
        if (problem) s->problem = problem;
        return got;
    }
    size_t got = fread(to, 1, want, s->f);
    if (got < want) {
        s->drained = true;
        if (ferror(s->f)) {
            snprintf(s->problem_text, sizeof s->problem_text, "read error: %s", strerror(errno));
            s->problem = s->problem_text;
        }
    }
    return got;
}

// The first bytes of a text input: gzip data is inflated from here on,
// another compression is refused, a UTF-8 byte-order mark is skipped.
static void line_source_start(line_source *s) {
    s->started = true;
    if (!s->text) return;
    if (gzip_magic(s->data.data(), s->end)) {
        s->gz.reset(gzip_input_create(s->f, s->data.data(), s->end));
        s->drained = false;
        s->end = line_source_fill(s, s->data.data(), s->capacity);
    }
    const char *foreign = foreign_compression(s->data.data(), s->end);
    if (foreign) {
        s->problem = foreign;
        s->drained = true;
        s->end = 0;
    }
    if (s->end >= 3 && memcmp(s->data.data(), "\xef\xbb\xbf", 3) == 0) s->next = 3;
}

// Moves a cached byte position with the bytes (shift of them dropped); a
// position already passed is forgotten.
static void cached_shift(size_t *at, size_t *limit, size_t shift) {
    if (*at >= shift) {
        *at -= shift;
        *limit -= shift;
    } else {
        *at = *limit = 0;
    }
}

// Moves the unread bytes to the front and reads more behind them; a buffer
// full of one line doubles first. Amortised O(bytes read).
static void line_source_refill(line_source *s) {
    if (s->before_refill) s->before_refill(s->owner);
    size_t kept = s->end - s->next;
    if (kept > 0 && s->next > 0) memmove(s->data.data(), s->data.data() + s->next, kept);
    cached_shift(&s->nul_at, &s->nul_limit, s->next);
    cached_shift(&s->cr_at, &s->cr_limit, s->next);
    s->next = 0;
    s->end = kept;
    if (kept == s->capacity) {
        if (s->capacity > (SIZE_MAX - 1) / 2) line_memory_exhausted();
        tv_allocating("line buffer", [s] { s->data.resize(2 * s->capacity + 1); });
        s->capacity *= 2;
    }
    s->end = kept + line_source_fill(s, s->data.data() + kept, s->capacity - kept);
    if (!s->started) line_source_start(s);
}

// Index of the first byte c at or after from in data[.. end), or end when
// there is none. (*at, *limit) remember the last answer: c at *at, or
// none before *limit when *at == *limit; as the lines are handed out in
// order, a block without that byte is searched once. O(bytes searched).
static size_t cached_find(const char *data, size_t from, size_t end, size_t *at, size_t *limit,
                          char c) {
    if (*at < *limit && *at >= from) return *at;
    size_t start = *at == *limit && *limit >= from ? *limit : from;
    const char *p = start < end ? (const char *)memchr(data + start, c, end - start) : nullptr;
    *at = p ? (size_t)(p - data) : end;
    *limit = end;
    return *at;
}

// What ends a line: a line feed, a CR (with the LF after it, if any), a
// NUL byte, the end of the input.
enum line_stop { STOP_LF, STOP_CR, STOP_NUL, STOP_END };

// Index of the byte that ends the line at next (refilling as needed), or
// end when the input ends first; *kind says which. A CR at the end of the
// bytes read waits for the byte after it. A line that reaches the length
// limit is refused. Amortised O(length of the line).
static size_t line_source_line_end(line_source *s, line_stop *kind) {
    size_t scanned = 0;   // bytes after next known to hold no line feed
    for (;;) {
        const char *from = s->data.data() + s->next + scanned;
        const char *lf = (const char *)memchr(from, '\n', s->end - s->next - scanned);
        size_t stop = lf ? (size_t)(lf - s->data.data()) : s->end;
        *kind = lf ? STOP_LF : STOP_END;
        size_t nul = cached_find(s->data.data(), s->next, s->end, &s->nul_at, &s->nul_limit, '\0');
        if (nul < stop) stop = nul, *kind = STOP_NUL;
        if (s->text) {
            size_t cr = cached_find(s->data.data(), s->next, s->end, &s->cr_at, &s->cr_limit, '\r');
            if (cr < stop) {
                size_t k = cr;
                while (k < s->end && s->data[k] == '\r') k++;
                if (k < s->end || s->drained) {
                    *kind = STOP_CR;
                    return cr;
                }
                stop = s->end;   // CRs up to the end: wait for what follows
                *kind = STOP_END;
            }
        }
        if (*kind != STOP_END || s->drained) return stop;
        if (s->end - s->next >= s->length_limit) {
            s->took_line = true;
            s->line_feed = false;
            size_t limit = s->length_limit;
            bool mib = limit % ((size_t)1 << 20) == 0;
            snprintf(s->problem_text, sizeof s->problem_text,
                     "a line longer than %zu %s (the bound of a line)", mib ? limit >> 20 : limit,
                     mib ? "MiB" : "bytes");
            s->next = s->end;
            line_source_problem(s, s->problem_text);
            *kind = STOP_END;
            return s->end;
        }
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

// The end of the input: LINE_BAD when it came with a problem.
static line_kind line_source_ended(line_source *s) {
    if (!s->problem) return LINE_END;
    s->took_line = true;
    s->line_feed = false;
    if (s->refusal) line_source_refuse(s, "%s", s->problem);
    return LINE_BAD;
}

line_kind line_source_next(line_source *s, char **line) {
    if (s->next == s->end && !s->drained) line_source_refill(s);
    if (s->next == s->end) return line_source_ended(s);
    line_stop kind;
    size_t stop = line_source_line_end(s, &kind);
    // a line cut short by a problem (damaged data, a read error) is no line
    if (kind == STOP_END && s->problem) {
        s->next = s->end;
        return line_source_ended(s);
    }
    char *start = s->data.data() + s->next;
    size_t length = stop - s->next;
    s->took_line = true;
    s->line_feed = kind == STOP_LF || kind == STOP_CR;
    if (s->line_feed) s->line++;
    s->next = kind == STOP_END ? stop : stop + 1;
    if (kind == STOP_CR) {
        size_t k = s->next;
        while (k < s->end && s->data[k] == '\r') k++;
        if (k < s->end && s->data[k] == '\n') s->next = k + 1;
    }
    *line = start;
    if (kind == STOP_NUL) {
        start[length] = '\0';
        s->line_feed = false;
        s->problem = "a NUL byte: this is no text file";
        s->drained = true;
        s->next = s->end;
        if (s->refusal) line_source_refuse(s, "%s", s->problem);
        return LINE_BAD;
    }
    return line_source_trim(s, start, length);
}

int line_source_getc(line_source *s) {
    if (s->next == s->end) {
        if (!s->drained) line_source_refill(s);
        if (s->next == s->end) {
            if (s->problem && s->refusal) line_source_refuse(s, "%s", s->problem);
            return EOF;
        }
    }
    int c = (unsigned char)s->data[s->next++];
    s->took_line = false;
    s->before_after_cr = s->after_cr;
    s->after_cr = c == '\r' && s->text;
    if (c == '\n' ? !s->before_after_cr : s->after_cr) s->line++;
    if (c == '\0' && s->text) {
        s->next--;
        s->problem = "a NUL byte: this is no text file";
        if (s->refusal) line_source_refuse(s, "%s", s->problem);
        s->drained = true;
        s->end = s->next;
        return EOF;
    }
    return c;
}

void line_source_unget(line_source *s) {
    int c = (unsigned char)s->data[--s->next];
    if (c == '\n' ? !s->before_after_cr : s->after_cr) s->line--;
    s->after_cr = s->before_after_cr;
}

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
    if (!ended && !s->gz && s->next < s->end) fseek(s->f, -(long)(s->end - s->next), SEEK_CUR);
    std::vector<char>().swap(s->data);
    s->gz.reset();
}
