// The summary of a `tarvo align` run: one header line and one line of
// figures, tab-separated ("P.summary.tsv"), or one JSON object with the
// same keys ("P.summary.json"), and the one-line report on standard
// output. Columns, in this order:
//   source target measure S3 EC ICS LCCS_vertices LCCS_edges node_score
//   node_correctness seed threads generations seconds peak_memory_kib
//   version
// Scores with six decimals; an undefined figure (node_score without a
// similarity file, node_correctness without --truth when the networks share
// no vertex name, a measure whose denominator is 0) is NA in the table and
// null in JSON.
#ifndef TARVO_RUN_SUMMARY_H
#define TARVO_RUN_SUMMARY_H

#include <cstdint>
#include <string>

struct run_summary {
    const char *source;     // the network files as given; borrowed
    const char *target;
    const char *measure;    // "EC", "ICS" or "S3"
    float s3, ec, ics;      // NaN: undefined
    int lccs_vertices;
    int lccs_edges;
    float node_score;       // NaN: no similarity file
    float node_correctness; // NaN: undefined
    uint64_t seed;
    int threads;
    int generations;        // generations done
    double seconds;         // wall time of the run
    long peak_memory_kib;
    const char *version;
};

// Writes the table or the JSON object to path; a write failure fails the
// run with "Error writing file: <path>".
void summary_write_tsv(const run_summary *s, const char *path);
void summary_write_json(const run_summary *s, const char *path);

// The one-line report: the measures, LCCS, node score and correctness when
// defined, generations and seconds, and where the files are, e.g.
// "S3 0.944118 EC 0.999000 ICS 0.945000 LCCS 980 vertices 1210 edges
// node_correctness 0.986000; 612 generations in 60.0 s; written to P.*".
std::string summary_report(const run_summary *s, const char *prefix);

#endif
