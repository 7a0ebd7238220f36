// The run of a fixed set of boards: their forms, their threads and the summary.
#include "runs/multi_run.h"

#include <cstdlib>
#include <memory>

#include "report/json_events.h"
#include "report/summary.h"
#include "report/tagged_lines.h"
#include "report/terminal_rows.h"
#include "runs/board_runs.h"

namespace {

// The boards' forms, and for the terminal form the rows that they share.
struct board_forms {
    // Set for the terminal form only. Declared before the forms, which refer to it, so that it is
    // destroyed after them.
    std::unique_ptr<board_rows> rows;
    std::vector<std::unique_ptr<board_events>> forms;
};

board_forms make_forms(const run_setup& run, const output_setup& out) {
    board_forms made;
    if (run.form == output_form::terminal) {
        // Made before the loop, as each terminal_rows takes a reference to it. Being on the heap,
        // the block keeps its address when `made` is returned.
        made.rows = std::make_unique<board_rows>(run.boards, run.total_words, rows_output_of(out));
    }
    const bool several = run.boards.size() > 1;
    // One form per board in list order: forms[i] belongs to boards[i], which run_boards() relies
    // on.
    for (size_t i = 0; i < run.boards.size(); ++i) {
        const board_label& label = run.boards[i];
        switch (run.form) {
            case output_form::plain:
                made.forms.push_back(
                    std::make_unique<plain_text>(out.write, out.terminal, out.bar_cell));
                break;
            case output_form::tagged:
                made.forms.push_back(
                    std::make_unique<tagged_lines>(tag_of(label), out.write, out.colour));
                break;
            case output_form::terminal:
                made.forms.push_back(std::make_unique<terminal_rows>(*made.rows, i, tag_of(label)));
                break;
            case output_form::json:
                made.forms.push_back(std::make_unique<json_events>(
                    label, json_event_options{!several, several, run.sha256}, out.write));
                break;
        }
    }
    return made;
}

}  // namespace

output_setup console_output() {
    // The two empty values at the end are the colours and the resize watch; a caller that wants
    // them sets them afterwards.
    return {console_writer(), console_view(), console_rows, console_bar_cell(), {}, {}};
}

colours console_colours(std::optional<colour_choice> choice, const terminal_escapes& escapes) {
    const char* no_color = std::getenv("NO_COLOR");
    // A NO_COLOR that is set but empty counts as not set.
    const bool off = no_color != nullptr && no_color[0] != '\0';
    const auto wanted = [&](out_stream stream) {
        // Whether a choice was given is passed beside its value, since an absent choice reads as
        // automatic here. Each stream is asked about separately, as one may be redirected while
        // the other is a terminal.
        return colours_wanted(choice.value_or(colour_choice::automatic), choice.has_value(), off,
                              console_is_terminal(stream), escapes.enabled_on(stream));
    };
    return {wanted(out_stream::output), wanted(out_stream::error)};
}

rows_output rows_output_of(const output_setup& out) {
    return {out.write, {out.terminal.columns, out.rows, out.resizes}, out.bar_cell, out.colour};
}

output_form output_form_for(bool json, size_t boards, const output_setup& out,
                            bool escapes_enabled) {
    // JSON is settled before the number of boards, so a single board gets it too.
    if (json) {
        return output_form::json;
    }
    if (boards == 1) {
        return output_form::plain;
    }
    // Rows that do not fit below a line of output could not be reached again to redraw them.
    const int rows = out.rows();
    // One line is left free: a terminal of 24 rows takes 23 boards, and 24 fall back to tagged
    // lines. An unknown height, 0 or less, counts as enough, and testing it first keeps a negative
    // one out of the unsigned comparison.
    const bool fit = rows <= 0 || boards < static_cast<size_t>(rows);
    return out.terminal.is_terminal(out_stream::output) && escapes_enabled && fit
               ? output_form::terminal
               : output_form::tagged;
}

std::vector<board_outcome> run_boards(const run_setup& run, const board_program& program,
                                      const output_setup& out) {
    const size_t count = run.boards.size();
    board_forms made = make_forms(run, out);
    // Each board reads from a source of its own. The vector is sized once and not resized, so the
    // references that the program gets stay valid while the runs last.
    std::vector<image_source> sources(count);
    for (image_source& source : sources) {
        source = run.image();
    }
    std::vector<board_outcome> outcomes(count);
    {
        // The engine lives in a scope of its own, so it is gone before the rows are finished and
        // the summary is written. Its program refers to `sources` and `run`, which outlive it.
        board_runs runs(
            [&](size_t board, board_events& events, const board_stop& stop) {
                return program(run.boards[board], sources[board], run.total_words, run.options,
                               events, stop);
            },
            std::chrono::seconds(run.options.time_limit_s), run.interruptions, run.record);
        for (size_t i = 0; i < count; ++i) {
            runs.start(i, *made.forms[i]);
        }
        // A wait may bring several ends or none, so the loop counts boards, not waits. They come
        // in the order they ended; e.board puts each outcome back in its place in the list.
        for (size_t left = count; left > 0;) {
            for (board_runs::ended& e : runs.wait()) {
                outcomes[e.board] = std::move(e.outcome);
                --left;
            }
        }
    }
    if (made.rows) {
        made.rows->finish();
    }
    // The plain and JSON forms get no summary text.
    if (run.form == output_form::tagged || run.form == output_form::terminal) {
        std::vector<std::pair<std::string, board_outcome>> results;
        for (size_t i = 0; i < count; ++i) {
            results.emplace_back(tag_of(run.boards[i]), outcomes[i]);
        }
        out.write(out_stream::output, summary_text(results, out.colour.output));
    }
    return outcomes;
}
