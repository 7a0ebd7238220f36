// The names of a unit ID's states and the closing line of a run that gave one.
#include "report/unit_id_state.h"

#include <iterator>

namespace {

constexpr std::string_view STATE_NAMES[] = {"reserved", "programmed", "released", "void"};

}  // namespace

std::string_view state_name(id_state state) {
    return STATE_NAMES[static_cast<size_t>(state)];
}

std::string unit_id_closing_line(std::string_view id, id_state state) {
    const std::string start = "Unit ID " + std::string(id);
    switch (state) {
        case id_state::programmed:
            return start + " programmed";
        case id_state::released:
            return start + " given back";
        case id_state::voided:
        case id_state::reserved:
            break;
    }
    return start + " void";
}
