// Writing the shift report's parts as headed tables.
#include "shift_report/report_text.h"

#include <charconv>
#include <optional>

#include "shift_report/text_table.h"

namespace {

// Lays the shift report out as five headed tables: overall, by batch, by host, by socket and by
// failure. The first four share these figure columns, with the cells that name a group placed
// before them, and the failures have columns of their own. Each table is gathered as rows of text,
// headers first, and then aligned as a whole. A figure without a value shows as a dash.
const table_row FIGURE_HEADERS = {"Runs",       "Boards", "Programmed", "Failed", "Interrupted",
                                  "First pass", "Final",  "Median s",   "P95 s",  "Per hour"};

// Without the locale's decimal comma that printf could take.
std::string fixed(double value, int decimals) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, end.ptr);
}

std::string fixed_or_dash(const std::optional<double>& value, int decimals) {
    // The dash keeps the cell in place, so the columns after it do not shift.
    return value ? fixed(*value, decimals) : "-";
}

std::string percent_or_dash(const std::optional<double>& share) {
    // Scaled before rounding: a share of 0.9876 becomes 98.76 and shows as 98.8%.
    return share ? fixed(*share * 100, 1) + "%" : "-";
}

// Appends the figures to the cells that name the group. The order here must match FIGURE_HEADERS,
// as nothing else ties a cell to its column.
table_row with_figures(table_row row, const group_figures& figures) {
    for (const uint64_t count :
         {figures.runs, figures.boards, figures.programmed, figures.failed, figures.interrupted}) {
        row.push_back(std::to_string(count));
    }
    row.push_back(percent_or_dash(figures.first_pass_yield));
    row.push_back(percent_or_dash(figures.final_yield));
    row.push_back(fixed_or_dash(figures.median_seconds, 2));
    row.push_back(fixed_or_dash(figures.p95_seconds, 2));
    row.push_back(fixed_or_dash(figures.per_hour, 1));
    return row;
}

// Puts a group's own column titles before the shared ones; their number must equal that of the
// leading cells in the group's rows.
table_row headers(table_row first) {
    first.insert(first.end(), FIGURE_HEADERS.begin(), FIGURE_HEADERS.end());
    return first;
}

// Three cells, for the Host, Location and Slot titles; a socket without a name gets a dash instead
// of a missing cell.
table_row socket_cells(const socket_key& socket) {
    return {cell_text(socket.host), std::to_string(socket.location),
            socket.slot ? cell_text(*socket.slot) : "-"};
}

// "host location slot (count)", the slot where the socket had a name.
std::string socket_list(const std::vector<socket_count>& sockets) {
    std::string text;
    for (const socket_count& s : sockets) {
        // The separator goes before each socket but the first. Two sockets could read "line1 3
        // left (2), line1 5 (1)", the second having no slot name.
        text += text.empty() ? "" : ", ";
        text += cell_text(s.socket.host) + " " + std::to_string(s.socket.location);
        if (s.socket.slot) {
            text += " " + cell_text(*s.socket.slot);
        }
        text += " (" + std::to_string(s.count) + ")";
    }
    return text;
}

std::string part(const char* heading, const std::vector<table_row>& rows) {
    return std::string(heading) + "\n" + aligned_table(rows);
}

}  // namespace

std::string report_text(const shift_report& report) {
    // The overall row has no leading cell, so it uses the figure titles as they are.
    std::vector<table_row> overall = {FIGURE_HEADERS, with_figures({}, report.overall)};

    // Starts with the header row, so a report without batches still shows the table's titles; the
    // tables below do the same.
    std::vector<table_row> batches = {headers({"Batch"})};
    for (const batch_figures& batch : report.batches) {
        batches.push_back(with_figures({cell_text(batch.batch)}, batch.figures));
    }
    std::vector<table_row> hosts = {headers({"Host"})};
    for (const host_figures& host : report.hosts) {
        hosts.push_back(with_figures({cell_text(host.host)}, host.figures));
    }
    std::vector<table_row> sockets = {headers({"Host", "Location", "Slot"})};
    for (const socket_figures& socket : report.sockets) {
        sockets.push_back(with_figures(socket_cells(socket.socket), socket.figures));
    }
    std::vector<table_row> failures = {{"Count", "Message", "Sockets"}};
    for (const failure_count& failure : report.failures) {
        // Texts from the logs go through cell_text() before they enter a table, while counts are
        // put in directly.
        failures.push_back({std::to_string(failure.count), cell_text(failure.message),
                            socket_list(failure.sockets)});
    }
    return part("Overall", overall) + "\n" + part("By batch", batches) + "\n" +
           part("By host", hosts) + "\n" + part("By socket", sockets) + "\n" +
           part("Most frequent failures", failures);
}
