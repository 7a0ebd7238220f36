// Test support: the simulated library loaded through the programmer's own loader, which also
// checks that it exports what the program binds.
#include <cstdlib>
#include <string>

#include "sim_fixture.h"

namespace sim_test {

const d3xx_functions& ft() {
    static const bool loaded = [] {
        std::string problem = d3xx_load(BOARD_SIM_PATH);
        EXPECT_EQ(problem, "");
        return problem.empty();
    }();
    if (!loaded) {
        std::abort();
    }
    return d3xx();
}

}  // namespace sim_test
