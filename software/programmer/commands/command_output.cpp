// Where the commands write before any board's form does.
#include "commands/command_output.h"

#include "platform/console.h"

// Sends a command's text to the console and turns its outcome into an exit status, printing the
// reason first.
void say(const std::string& text) {
    console_write(out_stream::output, text);
}

void print_error(const std::string& text) {
    console_write(out_stream::error, text);
}

int reported(const failure& why) {
    // A failure without a message still gives its status, but prints nothing.
    if (!why.message.empty()) {
        print_error(why.message + "\n");
    }
    return why.status;
}

int written(bool complete) {
    if (complete) {
        return 0;
    }
    print_error("ERROR: Cannot write to standard output: " + console_failure(out_stream::output) +
                "\n");
    return -1;
}
