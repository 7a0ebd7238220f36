// The several-board run: one thread per board, all joined before the summary is written.
#include "multi_run.h"

#include <memory>
#include <system_error>
#include <thread>

#include "report/json_events.h"
#include "report/summary.h"
#include "report/tagged_lines.h"

namespace {

// The boards' forms, and for the terminal form the block that they share.
struct board_forms {
    std::unique_ptr<terminal_block> block;
    std::vector<std::unique_ptr<run_report>> forms;
};

// Makes one form per board, in the order of the serials, so that index i means the same board in
// the forms, the outcomes and the sources. The terminal forms refer to the shared block, which is
// why it is made first and returned along with them.
board_forms make_forms(const several_boards& run, const report_writer& write) {
    board_forms made;
    if (run.form == output_form::terminal) {
        made.block = std::make_unique<terminal_block>(run.serials, run.total_words, run.columns,
                                                      console_bar_cell(), write);
    }
    const bool several = run.serials.size() > 1;
    for (size_t i = 0; i < run.serials.size(); ++i) {
        const std::string& serial = run.serials[i];
        switch (run.form) {
            case output_form::prefixed:
                made.forms.push_back(std::make_unique<prefixed_report>(serial, write));
                break;
            case output_form::terminal:
                made.forms.push_back(std::make_unique<terminal_report>(*made.block, i, serial));
                break;
            case output_form::json:
                made.forms.push_back(std::make_unique<json_report>(
                    serial, json_report_options{!several, several}, write));
                break;
        }
    }
    return made;
}

}  // namespace

// `mode` is handed on only when standard output is a terminal and JSON was not asked for. A
// terminal that cannot redraw gets the prefixed lines.
output_form output_form_for(bool json, console_mode& mode) {
    if (json) {
        return output_form::json;
    }
    return console_is_terminal(out_stream::output) && enable_terminal_redraw(mode)
               ? output_form::terminal
               : output_form::prefixed;
}

int run_several_boards(const several_boards& run, const board_runner& run_one,
                       const report_writer& write) {
    // Everything the threads touch is built to its full size before the first of them starts. Each
    // thread then writes only the elements of its own index, so no vector moves under it and no
    // lock is needed here.
    const size_t count = run.serials.size();
    board_forms made = make_forms(run, write);
    std::vector<board_outcome> outcomes(count);
    std::vector<std::unique_ptr<outcome_report>> reports;
    std::vector<image_source> sources(count);
    for (size_t i = 0; i < count; ++i) {
        outcomes[i].serial = run.serials[i];
        reports.push_back(std::make_unique<outcome_report>(*made.forms[i], outcomes[i]));
        // `file` stays null, so the chunks come from the shared bytes, while each source keeps an
        // offset of its own.
        sources[i].bytes = run.image->data();
        sources[i].length = run.image->size();
    }
    auto run_board_at = [&](size_t i) {
        outcomes[i].status =
            run_one(run.serials[i].c_str(), sources[i], run.total_words, *reports[i]);
    };
    std::vector<std::thread> threads;
    std::vector<size_t> left_over;
    for (size_t i = 0; i < count; ++i) {
        try {
            threads.emplace_back(run_board_at, i);
        } catch (const std::system_error&) {
            // Without another thread the board still gets its run, after the others started.
            left_over.push_back(i);
        }
    }
    // These run one after the other on the calling thread, while the started threads go on.
    for (const size_t i : left_over) {
        run_board_at(i);
    }
    // The outcomes may be read only after these joins, and the lambda's references to locals must
    // not outlive this function.
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (run.form != output_form::json) {
        write(out_stream::output, summary_text(outcomes));
    }
    return overall_status(outcomes);
}
