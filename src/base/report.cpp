// The handlers every report goes through, and the printing ones.
#include "base/report.h"

#include <cstdio>
#include <new>

void (*tv_error_prepare)(void) = nullptr;

namespace {

// Messages on standard output, warnings on standard error, each with one
// newline, as the program prints them.
void print_report(void *, tv_report_kind kind, const char *text) {
    FILE *stream = stdout;
    if (kind == TV_REPORT_WARNING) {
        if (tv_error_prepare) tv_error_prepare();
        stream = stderr;
    }
    fputs(text, stream);
    fputc('\n', stream);
}

tv_handlers current = {print_report, nullptr, nullptr, nullptr};

}  // namespace

tv_handlers tv_printing_handlers(void) { return {print_report, nullptr, nullptr, nullptr}; }

void tv_handlers_set(const tv_handlers *h) { current = h ? *h : tv_printing_handlers(); }

std::string tv_vformat(const char *format, va_list args) {
    va_list again;
    va_copy(again, args);
    char small[512];
    int n = vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n < 0) {
        text = format;
    } else if ((size_t)n < sizeof small) {
        text.assign(small, (size_t)n);
    } else {
        text.resize((size_t)n + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize((size_t)n);
    }
    va_end(again);
    return text;
}

void tv_report_v(tv_report_kind kind, const char *format, va_list args) {
    if (!current.report) return;
    // Most texts fit here, so that a report allocates nothing and cannot
    // fail where a caller holds blocks it has not handed on yet.
    char small[1024];
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, format, args);
    if (n >= 0 && (size_t)n >= sizeof small) {
        try {
            std::string text((size_t)n + 1, '\0');
            vsnprintf(&text[0], text.size(), format, again);
            va_end(again);
            current.report(current.user, kind, text.c_str());
            return;
        } catch (const std::bad_alloc &) {
            // the text cut at the size of small
        }
    }
    va_end(again);
    current.report(current.user, kind, n < 0 ? format : small);
}

void tv_report(tv_report_kind kind, const char *format, ...) {
    va_list args;
    va_start(args, format);
    tv_report_v(kind, format, args);
    va_end(args);
}

void tv_report_progress(const tv_progress *p) {
    if (current.progress) current.progress(current.user, p);
}

const std::atomic<int> *tv_stop_flag(void) { return current.stop; }
