// Writing SIF lines.
#include "net/sif_write.h"

#include "base/fields.h"

static bool sif_node_has_space(const sif_node &n) {
    return has_space(n.pieces[0]) || has_space(n.pieces[1]) || has_space(n.pieces[2]);
}

void sif_write_line(FILE *f, const sif_node &a, const char *type, const sif_node &b) {
    // One node with whitespace turns both separators into tabs, since a reader cuts the whole line
    // one way.
    char separator = sif_node_has_space(a) || sif_node_has_space(b) ? '\t' : ' ';
    // A node with fewer than three pieces must fill the rest with empty strings, as fputs can't
    // take null.
    for (const char *piece : a.pieces) fputs(piece, f);
    fputc(separator, f);
    fputs(type, f);
    fputc(separator, f);
    for (const char *piece : b.pieces) fputs(piece, f);
    fputc('\n', f);
}
