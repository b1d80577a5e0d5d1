// The summary table, its JSON form and the one-line report.
#include "run/summary.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "base/json_text.h"
#include "base/output_file.h"

namespace {

// One column: its key, its value in the table and in JSON.
struct column {
    const char *key;
    // Holds NA where json holds null; otherwise the two differ only for text, which is escaped in
    // one and masked in the other.
    std::string table;
    std::string json;
};

// A path in a table cell: control bytes (a tab, a line feed) would break
// the table's lines and are shown as '?'.
std::string cell_text(const char *text) {
    std::string s = text;
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative where char
    // is signed and being masked too.
    for (char &c : s)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    return s;
}

column text_column(const char *key, const char *text) {
    return {key, cell_text(text), json_string(text)};
}

// Both forms come from one json_number call, so they agree digit for digit; its "null" for an
// undefined score becomes NA in the table.
column score_column(const char *key, float value) {
    std::string json = json_number(value, 6);
    return {key, json == "null" ? std::string("NA") : json, json};
}

column integer_column(const char *key, long long value) {
    std::string text = std::to_string(value);
    return {key, text, text};
}

// The single list behind both files: its order is the column order of the table and the key order
// of the JSON object.
std::vector<column> columns(const run_summary *s) {
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", s->seconds);
    // Converted as unsigned rather than through integer_column, whose long long would show a seed
    // of 2^63 or more as negative.
    std::string seed = std::to_string((unsigned long long)s->seed);
    return {text_column("source", s->source),
            text_column("target", s->target),
            text_column("measure", s->measure),
            score_column("S3", s->s3),
            score_column("EC", s->ec),
            score_column("ICS", s->ics),
            integer_column("LCCS_vertices", s->lccs_vertices),
            integer_column("LCCS_edges", s->lccs_edges),
            score_column("node_score", s->node_score),
            score_column("node_correctness", s->node_correctness),
            {"seed", seed, seed},
            integer_column("threads", s->threads),
            integer_column("generations", s->generations),
            {"seconds", seconds, seconds},
            integer_column("peak_memory_kib", s->peak_memory_kib),
            text_column("version", s->version)};
}

// Writes the text to path in one piece.
void write_whole(const char *path, const std::string &text) {
    output_file *o = output_file_open(path, 0);
    if (!o) tv_fatal("Couldn't open file: %s", path);
    fputs(text.c_str(), o->stream);
    output_file_close(o);
}

}  // namespace

void summary_write_tsv(const run_summary *s, const char *path) {
    std::string header, values;
    for (const column &c : columns(s)) {
        // Tested before the key is added, so only the first column goes without a tab; the values
        // take the same separator and stay aligned with the header.
        const char *tab = header.empty() ? "" : "\t";
        header += tab + std::string(c.key);
        values += tab + c.table;
    }
    write_whole(path, header + "\n" + values + "\n");
}

void summary_write_json(const run_summary *s, const char *path) {
    std::string text = "{";
    for (const column &c : columns(s)) {
        // A size of 1 means only the opening brace is there, so no comma precedes the first
        // member.
        if (text.size() > 1) text += ", ";
        text += json_string(c.key) + ": " + c.json;
    }
    write_whole(path, text + "}\n");
}

std::string summary_report(const run_summary *s, const char *prefix) {
    // A figure of the line: six decimals, or NA when undefined.
    auto figure = [](const char *key, float value) {
        std::string v = json_number(value, 6);
        return std::string(key) + " " + (v == "null" ? "NA" : v);
    };
    std::string line = figure("S3", s->s3) + " " + figure("EC", s->ec) + " " + figure("ICS", s->ics);
    char text[512];
    snprintf(text, sizeof text, " LCCS %d vertices %d edges", s->lccs_vertices, s->lccs_edges);
    line += text;
    // Unlike S3, EC and ICS, which show NA when undefined, the two node figures are left out of
    // the line.
    if (std::isfinite(s->node_score)) line += " " + figure("node_score", s->node_score);
    if (std::isfinite(s->node_correctness))
        line += " " + figure("node_correctness", s->node_correctness);
    // Reuses the buffer, whose earlier content is already in line. One generation reads "1
    // generation", while 0 or 2 take the plural.
    snprintf(text, sizeof text, "; %d generation%s in %.1f s; written to ", s->generations,
             s->generations == 1 ? "" : "s", s->seconds);
    // The prefix is joined as a string, outside the fixed buffer, so a long path is not cut off.
    return line + text + prefix + ".*";
}
