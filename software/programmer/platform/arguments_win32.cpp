// The arguments read from the wide command line and turned into UTF-8.
#include <windows.h>

#include <shellapi.h>

#include "platform/arguments.h"
#include "platform/utf16.h"

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        args.push_back(utf8_of(wide[i]));
    }
    LocalFree(wide);
    return args;
}
