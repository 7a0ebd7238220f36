// The one-line form of a failure.
#include "report/board_outcome.h"

std::string first_line(std::string_view text) {
    return std::string(text.substr(0, text.find('\n')));
}
