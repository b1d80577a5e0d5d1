// The names of the files a run writes, composed from the output prefix by
// the run's file set: the classic line's ("P_final_stats.txt",
// "P_final_alignment.txt", "P_final_visualize.sif", "P_stats.txt", the
// snapshots, "P_run.txt", "P_params.txt", "P_checkpoint") or that of
// `tarvo align` ("P.alignment.tsv", "P.summary.tsv", "P.summary.json",
// "P.conserved.sif", "P.run.txt", "P.checkpoint"; no statistics, snapshots
// or parameter file).
#ifndef TARVO_RUN_FILE_SET_H
#define TARVO_RUN_FILE_SET_H

#include <string>
#include <vector>

struct tarvo_options;

// The files whose names do not depend on the generation.
enum run_file {
    RUN_FILE_CHECKPOINT,
    RUN_FILE_RUN_RECORD,
    RUN_FILE_PARAMETERS,     // classic only
    RUN_FILE_FINAL_STATS,    // classic only
    RUN_FILE_STATS,          // classic only, with snapshots
    RUN_FILE_ALIGNMENT,
    RUN_FILE_CONSERVED,
    RUN_FILE_SUMMARY,        // align only
    RUN_FILE_SUMMARY_JSON,   // align only, with --json
};

// The name of the file in the run's file set; empty when the set has no
// such file or this run does not write it. O(length of the prefix).
std::string run_file_name(const tarvo_options *o, run_file which);

// Every file of the set that the run writes, apart from the snapshots, the
// checkpoint first.
std::vector<std::string> run_file_names(const tarvo_options *o);

// The prefix of an align run given no -o: "<source stem>_to_<target
// stem>", in the working directory, where a stem is the file name without
// its folder, without ".gz", then without one of .gw .sif .txt .tsv .csv
// .el .edges.
std::string run_default_prefix(const char *source, const char *target);

#endif
