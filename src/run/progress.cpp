// Progress lines on standard error; see progress.h for their form.
#include "run/progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/error.h"
#include "base/utils.h"
#include "search/options.h"

enum progress_style { STYLE_NONE, STYLE_TERMINAL, STYLE_PLAIN };

struct progress {
    int style;
    int generations;
    int first;              // generations done when the search started
    double time_limit;
    double run_start;
    double search_start;
    double last_drawn;      // monotonic time of the last line; < 0: none yet
    bool shown;             // a terminal line is on the screen
    int generation;         // the last state reported
    float score;
    float s3;
};

// The progress whose terminal line may be on the screen, for tv_error.
static progress *on_screen = nullptr;

static void erase_line(void) {
    if (on_screen) progress_clear(on_screen);
}

static const double kTerminalInterval = 0.25;
static const double kPlainInterval = 5.0;

progress *progress_create(int mode, int generations, double time_limit, double run_start,
                          int first) {
    progress *p = (progress *)calloc(1, sizeof(progress));
    if (!p) return nullptr;   // progress is no reason to stop a run
    if (mode == TARVO_PROGRESS_PLAIN) p->style = STYLE_PLAIN;
    else if (mode == TARVO_PROGRESS_AUTO && isatty(2)) p->style = STYLE_TERMINAL;
    else p->style = STYLE_NONE;
    p->generations = generations;
    p->first = first;
    p->generation = first;
    p->time_limit = time_limit;
    p->run_start = run_start;
    p->search_start = monotonic_seconds();
    if (p->style == STYLE_TERMINAL) {
        on_screen = p;
        tv_error_prepare = erase_line;
    }
    p->last_drawn = p->search_start;
    return p;
}

// Seconds still to go: the generations left at the pace so far, at most
// what the time limit leaves.
static double seconds_left(const progress *p, double now) {
    int done = p->generation - p->first, left = p->generations - p->generation;
    double pace = done > 0 ? (now - p->search_start) / done : 0.0;
    double estimate = left > 0 ? pace * left : 0.0;
    if (p->time_limit > 0) {
        double limit_left = p->time_limit - (now - p->run_start);
        if (limit_left < 0) limit_left = 0;
        if (limit_left < estimate || done == 0) estimate = limit_left;
    }
    return estimate;
}

// h:mm:ss for the terminal line.
static void clock_text(double seconds, char *buffer, size_t size) {
    long s = seconds > 0 ? (long)(seconds + 0.5) : 0;
    snprintf(buffer, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

static void draw(progress *p, double now) {
    double elapsed = now - p->run_start, left = seconds_left(p, now);
    if (p->style == STYLE_PLAIN) {
        fprintf(stderr, "progress generation %d of %d score %f S3 %f elapsed %.1f left %.1f\n",
                p->generation, p->generations, p->score, p->s3, elapsed, left);
    } else {
        char elapsed_text[32], left_text[32];
        clock_text(elapsed, elapsed_text, sizeof elapsed_text);
        clock_text(left, left_text, sizeof left_text);
        fprintf(stderr, "\rgeneration %d/%d  score %.4f  S3 %.4f  elapsed %s  left %s\033[K",
                p->generation, p->generations, p->score, p->s3, elapsed_text, left_text);
        p->shown = true;
    }
    fflush(stderr);
    p->last_drawn = now;
}

void progress_update(progress *p, int generation, float score, float s3) {
    if (!p || p->style == STYLE_NONE) return;
    p->generation = generation;
    p->score = score;
    p->s3 = s3;
    double now = monotonic_seconds();
    double interval = p->style == STYLE_PLAIN ? kPlainInterval : kTerminalInterval;
    if (now - p->last_drawn >= interval) draw(p, now);
}

void progress_clear(progress *p) {
    if (!p || !p->shown) return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    p->shown = false;
}

void progress_finish(progress *p) {
    if (!p || p->style == STYLE_NONE) return;
    draw(p, monotonic_seconds());
    if (p->style == STYLE_TERMINAL) fputc('\n', stderr);
    p->shown = false;
    p->style = STYLE_NONE;
}

void progress_delete(progress *p) {
    if (p && on_screen == p) {
        on_screen = nullptr;
        tv_error_prepare = nullptr;
    }
    free(p);
}
