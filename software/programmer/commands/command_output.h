// Where the commands write before any board's form does: straight to the console.
#pragma once

#include <string>

#include "result/result.h"

// Before a board is chosen, messages go straight to the console.
void say(const std::string& text);
void print_error(const std::string& text);

// A failure told where it ends the command: its message, if it has one, on standard error, and its
// status given back as the command's.
int reported(const failure& why);

// What a command wrote on standard output must have arrived: a full disk or a closed pipe
// would otherwise pass for success.
int written(bool complete);
