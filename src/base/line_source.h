// The block line reader line_source that every input file is read through:
// lines in place, and the bytes as a stream for the numbers of the formats
// read by number rather than by line.
#ifndef TARVO_BASE_LINE_SOURCE_H
#define TARVO_BASE_LINE_SOURCE_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/owner.h"

// What line_source_next cuts off the end of a line besides its line end:
// trailing whitespace, a carriage return, or nothing.
enum line_trim { LINE_TRIM_SPACE, LINE_TRIM_CR, LINE_TRIM_NONE };

// The longest line a text input may hold: far above any line of a real
// file, low enough that an endless line (a device, a damaged file) is
// refused before it takes the memory.
const size_t LINE_LENGTH_LIMIT = (size_t)256 << 20;

struct gzip_input;
void gzip_input_delete(gzip_input *z);

// Reads a file in large blocks and hands out its lines in place, each whole
// whatever its length: the one line reader of every file the program reads.
// A line's text stays valid until the buffer is about to be refilled; the
// owner's hook (if any) runs just before that. The buffer is released by
// line_source_close, or when the record goes out of scope.
//
// A text input (the default) may be gzip data, which is inflated on the
// way in whatever the file's name; a UTF-8 byte-order mark at its start is
// skipped; a line ends at a line feed, at a carriage return followed by
// one (CR LF, also CR CR LF) or at a lone carriage return (CR-only files).
// A NUL byte, a line longer than length_limit, damaged gzip data, data of
// another compression and a read error are refused at once: with a refusal
// set (line_source_refusal) the source fails itself with the owner's
// message and a second line naming the line and the reason; without one,
// line_source_next gives LINE_BAD (and line_source_getc EOF) with the
// reason in `problem`. With `text` false the bytes are taken as they stand,
// lines end at line feeds alone (the program's own checkpoint files).
struct line_source {
    FILE *f;
    std::vector<char> data;  // capacity + 1 bytes: room for a terminator
    size_t capacity;
    size_t next;             // first byte not handed out yet
    size_t end;              // end of the bytes read
    bool drained;            // the input has given all its bytes, or failed
    bool started;            // the first bytes have been read and looked at
    bool text;               // true unless the owner sets it false before reading
    line_trim trim;          // LINE_TRIM_SPACE unless the owner sets another
    bool line_feed;          // the last line handed out ended in a line end
    bool took_line;          // the last bytes were taken by line_source_next
    bool after_cr;           // the last byte taken by line_source_getc was a CR
    bool before_after_cr;    // after_cr before that byte (for line_source_unget)
    size_t length_limit;     // LINE_LENGTH_LIMIT unless the owner sets another
    long line;               // 1 + the line ends taken so far
    const char *problem;     // why the input can't be read on; null: no problem
    char problem_text[96];   // a problem composed here
    const char *refusal;     // the owner's message line, the path behind it
    const char *path;
    size_t nul_at, nul_limit;   // first NUL byte at or after the lines handed
    size_t cr_at, cr_limit;     // out (or the limit: none before it); and CR
    tv_owned<gzip_input, gzip_input_delete> gz;   // the inflater, for gzip data
    void (*before_refill)(void *owner);
    void *owner;
    bool space[256];         // isspace of every byte value
};

// LINE_TEXT: a line with text. LINE_BLANK: a line of whitespace alone (when
// only a carriage return or nothing is cut: a line empty after the cut).
// LINE_END: nothing left to read. LINE_BAD (only without a refusal): a
// line that can't be read, for the reason in `problem` (for a NUL byte,
// *line holds the text up to it): reading it up to the NUL, or joined with
// the next line, would make up content the file doesn't hold.
enum line_kind { LINE_TEXT, LINE_BLANK, LINE_END, LINE_BAD };

// Starts reading f. before_refill may be null. O(block size) memory; the
// whitespace table follows the current locale.
void line_source_begin(line_source *s, FILE *f, void (*before_refill)(void *), void *owner);

// Makes every input the source refuses fail with the message line
// "<message><path>" and a second line "line N: <reason>".
void line_source_refusal(line_source *s, const char *message, const char *path);

// Fails with the refusal's message line and "line N: <reason>" (formatted
// like printf), N being the line just handed out or the one being read.
[[noreturn]] void line_source_refuse(const line_source *s, const char *reason, ...)
    __attribute__((format(printf, 2, 3)));

// The number of the line just handed out by line_source_next, or of the
// line of the last byte taken by line_source_getc.
long line_source_line(const line_source *s);

// The next line, without its line end, terminated in place at *line. Its
// trailing whitespace is cut off (leading whitespace kept); with
// LINE_TRIM_CR only a carriage return before the line feed is, with
// LINE_TRIM_NONE nothing. Amortised O(length of the line); a line longer
// than the block grows the buffer.
line_kind line_source_next(line_source *s, char **line);

// The next byte, or EOF at the end of the input; line_source_unget gives
// back the byte just taken. O(1) amortised.
int line_source_getc(line_source *s);
void line_source_unget(line_source *s);

// Reads a decimal int from the bytes of a line source (whitespace skipped,
// an optional sign, the digits), leaving the byte after the digits unread;
// false when there is no number or it doesn't fit an int. O(digits).
bool line_source_read_int(line_source *s, int *value);

// NUMBER_READ: a number was read. NUMBER_NONE: the bytes there start no
// number. NUMBER_END: only whitespace was left.
enum number_scan { NUMBER_READ, NUMBER_NONE, NUMBER_END };

// Reads a float from the bytes of a line source. Skips whitespace, then
// takes the longest run of bytes that can begin a number: an optional sign,
// then "nan", "inf" or "infinity" in any case, or a decimal or "0x"
// hexadecimal mantissa with at most one point and an optional exponent (e
// or p, a sign right after it). The value is that of the longest number at
// the start of the run (as strtof reads it), and the whole run is taken:
// "1e" gives 1 and takes both bytes, "1e+2.5" gives 100 and leaves ".5".
// A run that holds no number, a word cut short ("infin"), a lone sign or
// "0x" alone is NUMBER_NONE. O(bytes taken).
number_scan line_source_read_float(line_source *s, float *value);

// Releases the buffer. Unless the input has ended, a plain stream is moved
// back over the bytes read ahead, so that it stands after the last line
// handed out (a stream that can't seek, or gzip data, stays where it is).
// O(1).
void line_source_close(line_source *s, bool ended);

#endif
