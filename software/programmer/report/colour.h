// Colours for the forms that an operator reads from a distance: the result's word, a row's state
// and a warning's word, each as SGR codes that a copied line keeps readable without.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

enum class colour { none, green, red, yellow, grey };

// Which streams take colours, decided once for each.
struct colours {
    bool output = false;
    bool error = false;

    bool on(out_stream stream) const { return stream == out_stream::output ? output : error; }
};

// `text` in `c` when `on`, else as it is.
std::string coloured(std::string_view text, colour c, bool on = true);

// `text` with the word "WARNING" that begins any of its lines in yellow, when `on`; before the
// lines are tagged, so that a tag cannot pass for a warning.
std::string with_warnings_coloured(std::string_view text, bool on);

// What the command line asks for.
enum class colour_choice { automatic, always, never };

// Whether a stream takes colours: always, unless it is a console that refused the escapes; never;
// or, by default, on a terminal that takes them. NO_COLOR (set, not empty) turns the default off;
// an explicit choice wins over it.
bool colours_wanted(colour_choice choice, bool chosen, bool no_color, bool terminal, bool escapes);
