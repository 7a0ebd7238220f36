// Tags that put a board's lines apart from the others'.
#include "report/board_label.h"

#include "report/device_text.h"

std::string tag_of(const board_label& label) {
    std::string tag = "[";
    if (label.socket_in_tag) {
        tag += label.slot ? *label.slot : std::to_string(label.location);
        tag += ' ';
    }
    return tag + printable(label.serial) + "]";
}
