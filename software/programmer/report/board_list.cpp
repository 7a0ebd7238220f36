// The device list written for people and for scripts.
#include "report/board_list.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "report/device_text.h"
#include "report/json_text.h"

namespace {

constexpr size_t COLUMNS = 6;
using row = std::array<std::string, COLUMNS>;

// 3, 2, or 0 when the library reports neither speed.
int usb_generation(const FT_DEVICE_LIST_INFO_NODE& node) {
    // USB3 is tested first, so a node with both flags set counts as 3.
    if ((node.Flags & FT_FLAGS_USB3) != 0) {
        return 3;
    }
    return (node.Flags & FT_FLAGS_USB2) != 0 ? 2 : 0;
}

// Empty or unknown values become "-" or a short note, so no column of the table is left blank.
// Device text goes through printable() here, which swaps bytes one for one and so keeps the cell
// sizes used for the widths.
row text_row(const listed_device& device) {
    const FT_DEVICE_LIST_INFO_NODE& node = device.node;
    const std::string serial = serial_of(node);
    std::string description = description_of(node);
    if (description.empty()) {
        description = is_open_elsewhere(node) ? "(open in another program)" : "-";
    }
    const int usb = usb_generation(node);
    return {device.board_index >= 0 ? std::to_string(device.board_index) : "-",
            serial.empty() ? "-" : printable(serial),
            std::to_string(node.LocId),
            is_open_elsewhere(node) ? "in use" : "free",
            usb != 0 ? "USB " + std::to_string(usb) : "-",
            printable(description)};
}

std::string text_line(const row& cells, const std::array<size_t, COLUMNS>& widths) {
    std::string line;
    // The last column is left out of the loop and gets no padding, so no line ends in filler
    // blanks.
    for (size_t column = 0; column + 1 < COLUMNS; ++column) {
        line += cells[column];
        // The width must be at least the cell's size, or the unsigned subtraction wraps round to a
        // huge count. With a width of 6, "free" gets 6 - 4 + 2 = 4 blanks, which leaves two
        // between the widest cell and the next column.
        line.append(widths[column] - cells[column].size() + 2, ' ');
    }
    return line + cells[COLUMNS - 1] + "\n";
}

// Unlike the table, a missing index or speed is null, an empty description stays an empty string,
// and device text is passed unaltered to json_quoted, which escapes it.
std::string json_entry(const listed_device& device) {
    const FT_DEVICE_LIST_INFO_NODE& node = device.node;
    const int usb = usb_generation(node);
    return "{\"index\": " +
           (device.board_index >= 0 ? std::to_string(device.board_index) : "null") +
           ", \"serial\": " + json_quoted(serial_of(node)) +
           ", \"description\": " + json_quoted(description_of(node)) +
           ", \"in_use\": " + (is_open_elsewhere(node) ? "true" : "false") +
           ", \"usb\": " + (usb != 0 ? std::to_string(usb) : "null") +
           ", \"location\": " + std::to_string(node.LocId) + "}";
}

}  // namespace

std::string board_list_text(const std::vector<listed_device>& devices) {
    if (devices.empty()) {
        return "No FT600 bridge found.\n";
    }
    // The titles are a row like the others, so they count towards the widths: "Location" keeps its
    // column at 8 or more even when the ids are shorter.
    std::vector<row> rows = {{"Index", "Serial", "Location", "Status", "USB", "Description"}};
    for (const listed_device& device : devices) {
        rows.push_back(text_row(device));
    }
    std::array<size_t, COLUMNS> widths{};
    for (const row& cells : rows) {
        for (size_t column = 0; column < COLUMNS; ++column) {
            widths[column] = std::max(widths[column], cells[column].size());
        }
    }
    std::string text;
    for (const row& cells : rows) {
        text += text_line(cells, widths);
    }
    return text;
}

std::string board_list_json(const std::vector<listed_device>& devices) {
    std::string json = "{\"devices\": [";
    for (size_t i = 0; i < devices.size(); ++i) {
        // The separator goes before each entry but the first, so an empty list gives {"devices":
        // []}.
        json += (i == 0 ? "" : ", ") + json_entry(devices[i]);
    }
    return json + "]}\n";
}
