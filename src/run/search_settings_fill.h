// The settings of the search (search/search_settings.h) as the program's
// options give them: the run layer's translation for the search, which
// reads no other option.
#ifndef TARVO_SEARCH_SETTINGS_FILL_H
#define TARVO_SEARCH_SETTINGS_FILL_H

#include "search/search_settings.h"

struct tarvo_options;

// The search settings of o; the file names are o's (borrowed). O(1).
search_settings search_settings_fill(const tarvo_options *o);

#endif
