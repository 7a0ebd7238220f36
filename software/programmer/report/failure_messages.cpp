// Failure messages, built byte for byte as users and their scripts know them.
#include "report/failure_messages.h"

#include <cstdio>

namespace {

std::string where(const char* file, int line) {
    // The ":main():" part is fixed text, whichever function found the failure.
    return std::string(file) + ":" + std::to_string(line) + ":main():";
}

}  // namespace

std::string status_check_message(const char* file, int line, FT_STATUS status) {
    char hex[16];
    // %x writes no prefix, so the message adds "0x" itself: a status of 32 reads "status(0x20)".
    std::snprintf(hex, sizeof hex, "%x", status);
    return where(file, line) + " status(0x" + hex + ") \t!= FT_OK\n";
}

std::string null_check_message(const char* file, int line) {
    return where(file, line) + "  NULL expression \tencountered \n";
}

std::string register_error_message(const char* file, int line, const char* support_email) {
    // The tab, the blanks that indent each line and the missing final line feed are part of the
    // text; a caller that needs the line ended must add it.
    return where(file, line) +
           " Error accessing \tregister\n Please retry, as this might be a sporadic issue.\n     "
           "If retrying two or three times does not work, please contact " +
           support_email;
}
