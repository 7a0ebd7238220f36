// Tags that put a board's lines apart from the others'.
#include "report/board_label.h"

#include "report/device_text.h"

std::string name_of(const board_label& label) {
    std::string name;
    if (label.socket_in_tag) {
        name = (label.slot ? *label.slot : std::to_string(label.location)) + " ";
    }
    return name + printable(label.serial);
}

std::string tag_of(const board_label& label) {
    return "[" + name_of(label) + "]";
}
