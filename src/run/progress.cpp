// Progress lines on standard error; see progress.h for their form.
#include "run/progress.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "run/options.h"
#include "search/work_meter.h"

enum progress_style { STYLE_NONE, STYLE_TERMINAL, STYLE_PLAIN };

struct progress {
    int style;
    int generations;
    int first;              // generations done when the search started
    double time_limit;
    double run_start;
    double search_start;
    double last_drawn;      // monotonic time of the last line; < 0: none yet
    double last_update;     // monotonic time of the last progress_update
    bool shown;             // a terminal line is on the screen
    int generation;         // the last state reported
    float score;
    float s3;
    const work_meter *meter;   // watched while its phases run; may be null
};

// A terminal line is on the screen: read by the stop notice in the signal
// handler, which must not touch the record.
static std::atomic<bool> line_on_screen(false);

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
    p->last_update = p->search_start;
    return p;
}

// The generations done, then `between` and the generations asked for,
// unless the clock alone ends the run (generations < 0).
static std::string generation_text(const progress *p, const char *between) {
    std::string text = std::to_string(p->generation);
    if (p->generations >= 0) text += between + std::to_string(p->generations);
    return text;
}

// Seconds still to go: the generations left at the pace so far, at most
// what the time limit leaves; `share` is the part of the next generation
// already done.
static double seconds_left(const progress *p, double now, double share) {
    double done = p->generation - p->first + share, left = p->generations - p->generation - share;
    double pace = done > 0 ? (now - p->search_start) / done : 0.0;
    double estimate = left > 0 ? pace * left : 0.0;
    if (p->generations < 0) estimate = p->time_limit;   // the clock alone ends the run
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

// The terminal line while the workers of the watched meter run, after the
// usual part: the share of the phase done (and in the initial population,
// the best member finished so far instead of the ranked best).
static void draw_terminal(progress *p, double now) {
    char elapsed_text[32], left_text[32], line[256];
    int phase = p->meter ? p->meter->phase : WORK_NONE;
    double share = work_meter_share(p->meter);
    double percent = share * 100.0;
    clock_text(now - p->run_start, elapsed_text, sizeof elapsed_text);
    if (phase == WORK_CORE) {
        snprintf(line, sizeof line, "\rshared core %.1f%%  elapsed %s\033[K", percent, elapsed_text);
    } else if (phase == WORK_INITIAL) {
        float score = 0.0f, s3 = 0.0f;
        char best[96] = "";
        if (work_meter_best(p->meter, &score, &s3))
            snprintf(best, sizeof best, "  score %.4f  S3 %.4f", score, s3);
        snprintf(line, sizeof line, "\rinitial population %.1f%%%s  elapsed %s\033[K", percent, best,
                 elapsed_text);
    } else {
        char next[64] = "";
        if (phase == WORK_GENERATION)
            snprintf(next, sizeof next, "  generation %d at %.1f%%", p->generation + 1, percent);
        clock_text(seconds_left(p, now, phase == WORK_GENERATION ? share : 0.0), left_text,
                   sizeof left_text);
        snprintf(line, sizeof line, "\rgeneration %s  score %.4f  S3 %.4f  elapsed %s  left %s%s\033[K",
                 generation_text(p, "/").c_str(), p->score, p->s3, elapsed_text, left_text, next);
    }
    fputs(line, stderr);
    p->shown = true;
    line_on_screen.store(true);
}

static void draw(progress *p, double now) {
    if (p->style == STYLE_PLAIN) {
        fprintf(stderr, "progress generation %s score %f S3 %f elapsed %.1f left %.1f\n",
                generation_text(p, " of ").c_str(), p->score, p->s3, now - p->run_start,
                seconds_left(p, now, 0.0));
    } else {
        draw_terminal(p, now);
    }
    fflush(stderr);
    p->last_drawn = now;
}

void progress_search_starts(progress *p, int first) {
    if (!p) return;
    p->first = first;
    p->generation = first;
    p->search_start = monotonic_seconds();
}

bool progress_live(const progress *p) { return p && p->style != STYLE_NONE; }

void progress_watch(progress *p, const work_meter *m) {
    if (p) p->meter = m;
}

// A plain line while the workers of the watched meter run, in a phase long
// enough that no generation has ended for a plain interval: the usual line
// with the share of the generation in progress, or the share of the
// initial population (with the best member so far once one is scored).
static void draw_plain_working(progress *p, double now) {
    int phase = p->meter ? p->meter->phase : WORK_NONE;
    double percent = work_meter_share(p->meter) * 100.0;
    if (phase == WORK_CORE) {
        fprintf(stderr, "progress shared core %.1f%% elapsed %.1f\n", percent, now - p->run_start);
    } else if (phase == WORK_INITIAL) {
        float score = 0.0f, s3 = 0.0f;
        char best[96] = "";
        if (work_meter_best(p->meter, &score, &s3))
            snprintf(best, sizeof best, " score %f S3 %f", score, s3);
        fprintf(stderr, "progress initial population %.1f%%%s elapsed %.1f\n", percent, best,
                now - p->run_start);
    } else if (phase == WORK_GENERATION) {
        fprintf(stderr, "progress generation %s score %f S3 %f elapsed %.1f left %.1f generation %d at %.1f%%\n",
                generation_text(p, " of ").c_str(), p->score, p->s3, now - p->run_start,
                seconds_left(p, now, percent / 100.0), p->generation + 1, percent);
    } else {
        return;
    }
    fflush(stderr);
    p->last_drawn = now;
}

void progress_tick(void *context) {
    progress *p = (progress *)context;
    if (!p || p->style == STYLE_NONE) return;
    double now = monotonic_seconds();
    if (p->style == STYLE_TERMINAL) {
        if (now - p->last_drawn >= kTerminalInterval) draw(p, now);
    } else if (now - p->last_drawn >= kPlainInterval && now - p->last_update >= kPlainInterval) {
        draw_plain_working(p, now);
    }
}

// Async-signal-safe: write(2) of constant texts only.
void progress_stop_notice(int sig) {
    static const char erase[] = "\r\033[K";
    static const char notice[] =
        "Stopping: the final files get the best alignment so far; Ctrl-C again quits at once "
        "without them.\n";
    if (line_on_screen.exchange(false)) {
        ssize_t ignored = write(2, erase, sizeof erase - 1);
        (void)ignored;
    }
    if (sig == SIGINT) {
        ssize_t ignored = write(2, notice, sizeof notice - 1);
        (void)ignored;
    }
}

void progress_update(progress *p, int generation, float score, float s3) {
    if (!p || p->style == STYLE_NONE) return;
    p->generation = generation;
    p->score = score;
    p->s3 = s3;
    double now = monotonic_seconds();
    p->last_update = now;
    double interval = p->style == STYLE_PLAIN ? kPlainInterval : kTerminalInterval;
    if (now - p->last_drawn >= interval) draw(p, now);
}

void progress_clear(progress *p) {
    if (!p || !p->shown) return;
    line_on_screen.store(false);
    fputs("\r\033[K", stderr);
    fflush(stderr);
    p->shown = false;
}

void progress_finish(progress *p) {
    if (!p || p->style == STYLE_NONE) return;
    draw(p, monotonic_seconds());
    if (p->style == STYLE_TERMINAL) fputc('\n', stderr);
    line_on_screen.store(false);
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
