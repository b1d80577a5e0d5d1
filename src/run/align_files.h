// The final files of a `tarvo align` run: the alignment
// ("P.alignment.tsv"), the conserved subgraph ("P.conserved.sif") and the
// summary ("P.summary.tsv", with --json also "P.summary.json"), with the
// figures of the summary recounted from the networks and the best map
// (score/map_score.h).
#ifndef TARVO_RUN_ALIGN_FILES_H
#define TARVO_RUN_ALIGN_FILES_H

struct graph;
struct population;
struct run_summary;
struct tarvo_options;

// What the final files need from the start of the run: the true partner
// of every source vertex (from --truth, else by shared names; none when
// neither gives a pair).
struct align_truth;

// Reads --truth now, so that a bad file fails before the search rather
// than after it. O(the truth file), n_G ints.
align_truth *align_truth_create(const tarvo_options *o, const graph *source, const graph *target);
void align_truth_delete(align_truth *t);

// Writes the final files of the best member and fills *summary (when not
// null) with its figures: the run's seed, thread count, the generations
// done and the seconds since run_start (monotonic). O(m_G log m_H + m_H +
// n_H) besides the writes.
void align_files_write(population *p, const tarvo_options *o, const align_truth *truth,
                       int generations, double run_start, run_summary *summary);

#endif
