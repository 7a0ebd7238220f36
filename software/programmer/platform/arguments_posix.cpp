// The arguments as main receives them: the terminal's bytes, UTF-8 in practice.
#include "platform/arguments.h"

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
