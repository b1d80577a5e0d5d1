// A plain, slow reading of the named network formats (SIF and edge lists),
// used to check what the real readers build from the same bytes.
#ifndef TARVO_FUZZ_NAMED_REFERENCE_H
#define TARVO_FUZZ_NAMED_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct graph;

struct named_network {
    bool refused = false;                   // the format does not allow the input
    bool unchecked = false;                 // gzip data: inflated by the reader, not here
    std::vector<std::string> names;         // by vertex number
    std::vector<std::pair<int, int>> edges; // (min, max), in reading order
    std::map<std::string, int> numbers;     // name -> vertex number
};

// Reads the bytes as a SIF file (sif) or an edge list. Lines are read
// whole in both formats (names of any length) and end at a line feed, a CR
// LF (any CRs before the LF) or a lone CR; a line holding a NUL byte
// refuses the file. At the start of the file (`at_start`: the bytes are
// not behind a padding line) a byte-order mark is skipped, data of another
// compression is refused, gzip data is left unchecked, and a first line
// that shows another format refuses the file. O(bytes log names).
void named_reference_read(const uint8_t *data, size_t size, bool sif, bool at_start,
                          named_network *out);

// Writes the input file of a named-format target. An input whose first byte
// has its high bit set is written behind a comment line that makes the
// file cross the readers' first 128 KiB input block at one of the input's
// first 64 bytes; with bit 6 set too, the comment line alone is longer than
// a block, so that the block must grow before the input is met. A comment
// adds nothing to the network, so the reference reads the input alone.
const char *named_write_input(const char *name, const uint8_t *data, size_t size);

// Ends the process with a message unless g holds exactly the reference's
// vertices (names by number) and distinct edges.
void named_reference_compare(const graph *g, const named_network &expected);

// One input of a named-format target: writes it to a file named `name`
// (whose ending picks the reader), reads it with graph_read through
// fuzz_run_reader and checks the network against the plain reading (SIF
// when sif).
void named_fuzz_one(const char *name, bool sif, const uint8_t *data, size_t size);

#endif
