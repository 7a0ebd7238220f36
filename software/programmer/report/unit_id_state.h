// What became of a board's unit ID, and the words that the journal, the log record and a single
// run's closing line tell it in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class id_state : uint8_t {
    reserved,    // given to a board's run, which has not ended
    programmed,  // the board holds it: never given again, but to the same board with reuse serial
    released,    // the run failed before the board could hold it: it is given again
    voided,      // the board may hold it: never given again ("void")
};

// "reserved", "programmed", "released", "void".
std::string_view state_name(id_state state);

// A single run's closing line for the ID whose text form is `id`: "Unit ID 100231 programmed",
// "Unit ID 100231 given back" or "Unit ID 100231 void". Only for the outcomes of a run.
std::string unit_id_closing_line(std::string_view id, id_state state);
