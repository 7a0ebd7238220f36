// The process's table of bound D3XX calls.
#include "d3xx_table.h"

namespace {

d3xx_functions table;
bool bound = false;

}  // namespace

bool d3xx_bound() {
    return bound;
}

void d3xx_install(const d3xx_functions& functions) {
    table = functions;
    bound = true;
}

const d3xx_functions& d3xx() {
    return table;
}
