// Writing the shift report as JSON, the texts from the logs kept as their UTF-8 characters.
#include "shift_report/report_json.h"

#include <charconv>
#include <optional>

#include "report/json_text.h"

namespace {

// The shortest form that reads back as the same number, whatever the locale.
std::string number_text(const std::optional<double>& value) {
    // A figure that does not exist stays in the document as null, so a group has the same keys
    // whatever its runs were.
    if (!value) {
        return "null";
    }
    // The shortest form of a double takes at most 24 characters, so the buffer is large enough and
    // the conversion's error code need not be looked at.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, *value);
    return std::string(text, end.ptr);
}

// Gives the fields without braces, so that a batch, host or socket can put its own keys in front
// within the same object. The numbers are written unquoted.
std::string figures_fields(const group_figures& figures) {
    return "\"runs\": " + std::to_string(figures.runs) +
           ", \"boards\": " + std::to_string(figures.boards) +
           ", \"programmed\": " + std::to_string(figures.programmed) +
           ", \"failed\": " + std::to_string(figures.failed) +
           ", \"interrupted\": " + std::to_string(figures.interrupted) +
           ", \"first_pass_yield\": " + number_text(figures.first_pass_yield) +
           ", \"final_yield\": " + number_text(figures.final_yield) +
           ", \"median_seconds\": " + number_text(figures.median_seconds) +
           ", \"p95_seconds\": " + number_text(figures.p95_seconds) +
           ", \"per_hour\": " + number_text(figures.per_hour);
}

// Shared by the socket groups and the sockets under a failure, so both name a socket with the same
// three keys. A socket without a name has null here, which differs from an empty name in quotes.
std::string socket_fields(const socket_key& socket) {
    return "\"host\": " + json_quoted_utf8(socket.host) +
           ", \"location\": " + std::to_string(socket.location) +
           ", \"slot\": " + (socket.slot ? json_quoted_utf8(*socket.slot) : "null");
}

// A list of objects, each made of the fields that `fields_of` gives an item.
template <typename item, typename fields>
std::string list_of(const std::vector<item>& items, fields fields_of) {
    std::string text = "[";
    for (const item& entry : items) {
        // The text holds just "[" before the first item, so its size tells whether a comma is due.
        // Two items give [{...}, {...}] and no items give [].
        text += (text.size() > 1 ? ", {" : "{") + fields_of(entry) + "}";
    }
    return text + "]";
}

// Nests a second list inside the failure's object: each socket where the message occurred, with
// its own count beside the failure's total.
std::string failure_fields(const failure_count& failure) {
    return "\"message\": " + json_quoted_utf8(failure.message) +
           ", \"count\": " + std::to_string(failure.count) +
           ", \"sockets\": " + list_of(failure.sockets, [](const socket_count& s) {
               return socket_fields(s.socket) + ", \"count\": " + std::to_string(s.count);
           });
}

}  // namespace

std::string report_json(const shift_report& report) {
    // The overall figures are a single object; the other groups are lists in the order the report
    // holds them, which is not changed here. The braces around the entries come from list_of(), so
    // the lambdas return bare fields, their own keys first and the figures after them.
    return "{\"overall\": {" + figures_fields(report.overall) + "}, \"batches\": " +
           list_of(report.batches,
                   [](const batch_figures& b) {
                       return "\"batch\": " + json_quoted_utf8(b.batch) + ", " +
                              figures_fields(b.figures);
                   }) +
           ", \"hosts\": " +
           list_of(report.hosts,
                   [](const host_figures& h) {
                       return "\"host\": " + json_quoted_utf8(h.host) + ", " +
                              figures_fields(h.figures);
                   }) +
           ", \"sockets\": " +
           list_of(report.sockets,
                   [](const socket_figures& s) {
                       return socket_fields(s.socket) + ", " + figures_fields(s.figures);
                   }) +
           ", \"failures\": " + list_of(report.failures, failure_fields) +
           ", \"skipped\": " + std::to_string(report.skipped) + "}\n";
}
