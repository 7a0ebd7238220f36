// The program's arguments as UTF-8 text, whatever the platform hands main.
#pragma once

#include <string>
#include <vector>

// The arguments, the program's own path first. On Windows they are read from the wide command
// line, since main's narrow ones lose every character outside the ANSI code page.
std::vector<std::string> program_arguments(int argc, char** argv);
