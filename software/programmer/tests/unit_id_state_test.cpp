// A unit ID's states in words: the name that the journal and the log record keep, which the
// journal reads back, and the closing line of a single run.
#include "report/unit_id_state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(UnitIdState, NamesEachStateAndClosesARunWithItsOutcome) {
    const struct {
        id_state state;
        const char* name;
        const char* closing;
    } cases[] = {
        {id_state::reserved, "reserved", "Unit ID 100231 void"},
        {id_state::programmed, "programmed", "Unit ID 100231 programmed"},
        {id_state::released, "released", "Unit ID 100231 given back"},
        {id_state::voided, "void", "Unit ID 100231 void"},
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        EXPECT_EQ(state_name(c.state), c.name);
        EXPECT_EQ(unit_id_closing_line("100231", c.state), c.closing) << c.name;
        names.emplace(state_name(c.state));
    }
    EXPECT_EQ(names.size(), std::size(cases)) << "a name the journal cannot tell apart";
}

TEST(UnitIdState, KeepsTheIdsTextAsItStands) {
    EXPECT_EQ(unit_id_closing_line("02:00:5e:10:00:0a", id_state::programmed),
              "Unit ID 02:00:5e:10:00:0a programmed");
    EXPECT_EQ(unit_id_closing_line("", id_state::released), "Unit ID  given back");
}

}  // namespace
