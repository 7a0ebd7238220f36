// The one place that draws a block of lines redrawn in place on a terminal: on a thread of its
// own, at most ten times a second, with messages written above the block as they come. The
// boards only say that something changed; they never wait for a drawing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "report/writer.h"

// Has `resized` called on each change of the terminal's size, until it is called again with an
// empty function. False where the platform does not tell of a resize.
using resize_watch = std::function<bool(std::function<void()> resized)>;

// The terminal as the painter sees it.
struct painted_screen {
    std::function<int()> columns;  // 0 when unknown
    std::function<int()> rows;     // 0 when unknown
    // Without one that tells, the painter reads the size at every tick of 100 ms.
    resize_watch resizes;
};

class terminal_painter {
public:
    // The block's lines for a terminal `columns` wide and `rows` high, each narrower than the
    // terminal and no more than fit below a line of output. Called on the painter's thread.
    using composer = std::function<std::vector<std::string>(int columns, int rows)>;

    terminal_painter(composer compose, report_writer write, painted_screen screen);
    ~terminal_painter();
    terminal_painter(const terminal_painter&) = delete;
    terminal_painter& operator=(const terminal_painter&) = delete;

    // The block should be drawn again.
    void changed();

    // Writes `text` on `stream` above the block at the next drawing, which comes at once.
    void write_above(out_stream stream, std::string text);

    // Draws what is pending and the block a last time, and ends the thread.
    void finish();

private:
    void paint();
    // Waits for something to draw; without word of resizes, looks at the size at every tick.
    void wait_for_work(std::unique_lock<std::mutex>& lock);
    bool has_work() const { return dirty_ || finishing_ || !messages_.empty(); }
    void draw(const std::vector<std::pair<out_stream, std::string>>& messages);

    composer compose_;
    report_writer write_;
    painted_screen screen_;
    std::mutex mutex_;
    bool told_of_resizes_ = false;  // guarded by the mutex
    std::condition_variable wake_;
    bool dirty_ = true;
    bool finishing_ = false;
    std::vector<std::pair<out_stream, std::string>> messages_;
    // The block on the screen and the size it was drawn for, touched by the painter only.
    std::vector<std::string> drawn_;
    std::pair<int, int> drawn_size_{0, 0};
    std::thread thread_;  // last: it starts once everything above is set
};

// How many columns `text` takes: one per character, UTF-8 continuation bytes and SGR codes taking
// none.
size_t text_columns(const std::string& text);

// How many terminal lines `drawn` takes once the terminal is `columns` wide: a terminal that was
// narrowed wraps the longer lines anew.
size_t lines_taken(const std::vector<std::string>& drawn, int columns);
