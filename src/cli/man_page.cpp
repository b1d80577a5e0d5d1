// The manual page, generated from the option table at build time.
#include "cli/man_page.h"

#include <cctype>
#include <string>

// Text for troff: backslashes and hyphens escaped, and a line that would
// start with a control character protected.
static std::string roff_escaped(const char *text) {
    // The result is built one input character at a time, so escapes added here are never escaped
    // again. For example, "a-b", a newline and ".c" come out as "a\-b", the newline and "\&.c".
    // Double quotes pass through unchanged.
    std::string s;
    for (const char *p = text; *p; p++) {
        if (*p == '\\') s += "\\e";
        else if (*p == '-') s += "\\-";
        else s += *p;
        // The guard "\&" prints nothing, but it keeps a dot or apostrophe from being the first
        // character of a line, where troff would read a request and drop the text.
        if (*p == '\n' && (p[1] == '.' || p[1] == '\'')) s += "\\&";
    }
    // The start of the text has no newline before it, so the loop cannot protect it. Empty text
    // stays empty.
    if (!s.empty() && (s[0] == '.' || s[0] == '\'')) s = "\\&" + s;
    return s;
}

// Kept as plain text without troff escapes: man_page_write escapes it once, and escapes written
// here would show up literally on the page.
static const char *const kDescription =
    "aligns a source network (\"Network 1\") to a target network (\"Network 2\") with at least "
    "as many vertices: every source vertex is mapped to a distinct target vertex so that as many "
    "edges as possible are conserved, measured by EC, ICS or S3, optionally blended with a node "
    "similarity read from a file. The search is a multi-threaded genetic algorithm over "
    "permutations of the target's vertices with a cycle crossover.";

// Sections after the options: title, then paragraphs (a leading "TP:"
// makes a tagged paragraph whose tag ends at the first tab).
static const int kSectionLines = 10;   // the title and up to nine paragraphs
// Entries left out at the end of a row are null, which ends the section early; a row that uses all
// ten has no null and is ended by kSectionLines. Paragraphs are escaped when written, titles are
// not, so a title must need no escaping. The "%f" in a paragraph is harmless because the text is
// only ever an argument to fprintf, not its format.
static const char *const kSections[][kSectionLines] = {
    {"OUTPUT FILES",
     "TP:PREFIX_final_stats.txt\tthe statistics block of the best alignment, labelled final.",
     "TP:PREFIX_final_alignment.txt\tthe best alignment: one line per source vertex, its name "
     "and the name of its image.",
     "TP:PREFIX_final_visualize.sif\tthe conserved subgraph as SIF.",
     "TP:PREFIX_L_N_n_g.txt, PREFIX_stats.txt\twith -f: the best alignment at generation g and "
     "one statistics block per snapshot.",
     "TP:PREFIX_checkpoint\twith --checkpoint-every (by default every 10 minutes) and when a "
     "run stops early: the population, the generation and the settings, from which --resume "
     "continues the run; removed when the run completes.",
     "TP:PREFIX_run.txt\tthe run record: version, command line, seed (of a --seed run; other "
     "runs cannot be repeated), threads, input files with sizes and FNV-1a 64 checksums, start "
     "and end time, wall and processor time, generations done, peak memory and how the run "
     "ended (key = value lines). Written when the search starts (end = running) and completed "
     "at the end.",
     "TP:PREFIX_params.txt\tthe run parameters, one key = value line each.",
     "TP:PREFIX.lock\tthe lock of the prefix while the run lives; a second run with the same "
     "prefix refuses to start unless given --force; a lock left by a run that has ended is taken "
     "over with a note."},
    {"SAFE RESULT FILES",
     "Every result file is written under a temporary name in the same folder, synced and renamed "
     "over its name: a partial file never appears under a result name, and an earlier result "
     "survives a run that fails. A link at an output name is replaced, never followed. A run "
     "whose output names include one of its input files is refused before anything is read.",
     nullptr},
    {"PROGRESS",
     "On a terminal, standard error shows one line that is redrawn in place: generations done "
     "of n, best score, S3, elapsed time and time left. With --progress, plain lines instead, "
     "one every 5 seconds and one at the end:",
     "progress generation G of N score S S3 X elapsed E left L",
     "(score and S3 as %f, seconds with one decimal). With --quiet, or when standard error is no "
     "terminal, none. Standard output is line-buffered.",
     nullptr},
    {"SIGNALS",
     "SIGINT, SIGTERM, SIGHUP and SIGXFSZ stop a run cleanly: the generation in progress "
     "finishes, the checkpoint is written (unless --checkpoint-every 0), the best alignment so "
     "far is written with the usual final files, standard error "
     "says \"Run stopped by signal NAME at generation G.\", and the exit status is 128 + the "
     "signal's number. Before the search has started (while loading) a signal ends the program "
     "at once. A second SIGINT ends it at once, leaving the last complete files. A file-size "
     "limit or a full disk ends the run with \"Error writing file: NAME\" and status 1.",
     nullptr},
    {"EXIT STATUS",
     "TP:0\ta completed run; --help, --version.",
     "TP:1\tan error or a refused option, and the short help (-h, or no arguments).",
     "TP:128 + N\tstopped by signal N: 129 SIGHUP, 130 SIGINT, 143 SIGTERM, 153 SIGXFSZ.",
     nullptr},
};

static void paragraph_write(FILE *out, const char *text) {
    // The comparison stops at the first mismatch, so a text shorter than three characters is not
    // read past its end.
    if (text[0] == 'T' && text[1] == 'P' && text[2] == ':') {
        std::string t = text + 3;
        // A tagged entry must contain a tab: without one, npos + 1 wraps to 0 and the whole text
        // would appear both as tag and as body.
        size_t tab = t.find('\t');
        // .TP takes the next line as the tag and what follows as the indented body: "TP:0", a tab
        // and "a completed run" become ".B 0" with "a completed run" below it.
        fprintf(out, ".TP\n.B %s\n%s\n", roff_escaped(t.substr(0, tab).c_str()).c_str(),
                roff_escaped(t.substr(tab + 1).c_str()).c_str());
    } else {
        fprintf(out, ".PP\n%s\n", roff_escaped(text).c_str());
    }
}

static void options_write(FILE *out, const option_doc *docs, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const option_doc &d = docs[i];
        // A null argument marks an option without a value. .BI sets its arguments alternately bold
        // and italic and joins them without a gap, so the space between name and argument is
        // inside the first pair of quotes.
        if (d.argument)
            fprintf(out, ".TP\n.BI \"%s \" \"%s\"\n", roff_escaped(d.name).c_str(), roff_escaped(d.argument).c_str());
        else fprintf(out, ".TP\n.B %s\n", roff_escaped(d.name).c_str());
        // No newline yet, so that the default, if there is one, continues the same sentence line.
        fprintf(out, "%s", roff_escaped(d.text).c_str());
        if (d.default_value) fprintf(out, " (default: %s)", roff_escaped(d.default_value).c_str());
        // Ends the line in both cases; the next .TP or .SH is recognised only at the start of a
        // line.
        fprintf(out, "\n");
    }
}

// Writes the page strictly from top to bottom, since troff reads requests in order: title line,
// name, synopsis, description, main options, one section for each subcommand, then the fixed
// sections. With subcommand_count 0 both subcommand loops write nothing.
void man_page_write(FILE *out, const option_doc *docs, size_t count, const char *version,
                    const man_subcommand *subcommands, size_t subcommand_count) {
    fprintf(out, ".TH TARVO 1 \"\" \"tarvo %s\" \"User Commands\"\n", roff_escaped(version).c_str());
    // This literal does not go through roff_escaped, so its hyphen is escaped by hand.
    fprintf(out, ".SH NAME\ntarvo \\- global alignment of two networks by a genetic search\n");
    fprintf(out, ".SH SYNOPSIS\n.B tarvo\n%s\n",
            roff_escaped("-G FILE -H FILE -o PREFIX -m EC|ICS|S3 -p N -n N [options]").c_str());
    // .br starts a new output line; without it troff would fill the synopses together into one
    // paragraph.
    for (size_t k = 0; k < subcommand_count; k++)
        fprintf(out, ".br\n.B tarvo\n%s\n", roff_escaped(subcommands[k].synopsis).c_str());
    fprintf(out, ".SH DESCRIPTION\n.B tarvo\n%s\n.SH OPTIONS\n", roff_escaped(kDescription).c_str());
    options_write(out, docs, count);
    for (size_t k = 0; k < subcommand_count; k++) {
        const man_subcommand &c = subcommands[k];
        std::string title = c.synopsis;
        // The section title comes from the first word of the synopsis: one beginning "align "
        // gives "TARVO ALIGN". If there is no space, find returns npos and substr keeps the whole
        // synopsis.
        title = "TARVO " + title.substr(0, title.find(' '));
        // Upper-casing comes before escaping, because it would otherwise turn an escape such as
        // "\e" into a different one. The cast matters because toupper is undefined for negative
        // char values other than EOF.
        for (char &ch : title) ch = (char)toupper((unsigned char)ch);
        fprintf(out, ".SH %s\n", roff_escaped(title.c_str()).c_str());
        fprintf(out, ".B tarvo\n%s\n.PP\n%s\n", roff_escaped(c.synopsis).c_str(),
                roff_escaped(c.description).c_str());
        // The subcommand's own table gets the same layout as the main options, under the heading
        // just written.
        options_write(out, c.docs, c.count);
    }
    for (const auto &section : kSections) {
        fprintf(out, ".SH %s\n", section[0]);
        // Index 0 is the title, so paragraphs start at 1. The bound is tested before the entry, so
        // a full row is not read past its end.
        for (int k = 1; k < kSectionLines && section[k]; k++) paragraph_write(out, section[k]);
    }
}
