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

FT_STATUS write_waiting(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                        uint32_t* transferred) {
    return ft().FT_WritePipe(handle, pipe, buffer, length, transferred, nullptr);
}

FT_STATUS read_waiting(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred) {
    return ft().FT_ReadPipe(handle, pipe, buffer, length, transferred, nullptr);
}

}  // namespace sim_test
