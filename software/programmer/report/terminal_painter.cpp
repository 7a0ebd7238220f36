// The painter's thread: it sleeps until something changed, then draws at most every 100 ms.
#include "report/terminal_painter.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds SHORTEST_INTERVAL{100};
constexpr int DEFAULT_COLUMNS = 80;
constexpr int DEFAULT_ROWS = 24;
constexpr char CLEAR_LINE_END[] = "\x1b[K";
constexpr char CLEAR_BELOW[] = "\x1b[J";

int known_or(int reported, int fallback) {
    return reported > 0 ? reported : fallback;
}

std::string cursor_up(size_t lines) {
    // Moving up by 0 would move by 1 on most terminals.
    return lines > 0 ? "\r\x1b[" + std::to_string(lines) + "A" : "\r";
}

}  // namespace

size_t text_columns(const std::string& text) {
    size_t columns = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            const size_t end = text.find('m', i);
            i = end == std::string::npos ? text.size() : end;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++columns;
        }
    }
    return columns;
}

size_t lines_taken(const std::vector<std::string>& drawn, int columns) {
    const size_t width = static_cast<size_t>(std::max(columns, 1));
    size_t lines = 0;
    for (const std::string& line : drawn) {
        lines += std::max<size_t>(1, (text_columns(line) + width - 1) / width);
    }
    return lines;
}

terminal_painter::terminal_painter(composer compose, report_writer write, painted_screen screen)
    : compose_(std::move(compose)),
      write_(std::move(write)),
      screen_(std::move(screen)),
      thread_(&terminal_painter::paint, this) {
    // Once every member is there: a resize may be told at once.
    if (screen_.resizes && screen_.resizes([this] { changed(); })) {
        const std::lock_guard<std::mutex> hold(mutex_);
        told_of_resizes_ = true;
    }
}

terminal_painter::~terminal_painter() {
    finish();
}

void terminal_painter::changed() {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (dirty_) {
            return;
        }
        dirty_ = true;
    }
    wake_.notify_one();
}

void terminal_painter::write_above(out_stream stream, std::string text) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        messages_.emplace_back(stream, std::move(text));
    }
    wake_.notify_one();
}

void terminal_painter::finish() {
    bool told = false;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (finishing_) {
            return;
        }
        finishing_ = true;
        dirty_ = true;
        told = told_of_resizes_;
    }
    if (told) {
        screen_.resizes(nullptr);
    }
    wake_.notify_one();
    thread_.join();
}

void terminal_painter::wait_for_work(std::unique_lock<std::mutex>& lock) {
    while (!has_work()) {
        if (told_of_resizes_) {
            wake_.wait(lock, [this] { return has_work(); });
            return;
        }
        if (wake_.wait_for(lock, SHORTEST_INTERVAL, [this] { return has_work(); })) {
            return;
        }
        lock.unlock();
        const std::pair<int, int> size{screen_.columns(), screen_.rows()};
        lock.lock();
        if (size != drawn_size_) {
            return;
        }
    }
}

void terminal_painter::paint() {
    std::unique_lock<std::mutex> lock(mutex_);
    auto last = std::chrono::steady_clock::now() - SHORTEST_INTERVAL;
    for (;;) {
        wait_for_work(lock);
        // Rows change with every chunk; messages and the end are not kept waiting.
        if (messages_.empty()) {
            wake_.wait_until(lock, last + SHORTEST_INTERVAL,
                             [this] { return finishing_ || !messages_.empty(); });
        }
        std::vector<std::pair<out_stream, std::string>> messages;
        messages.swap(messages_);
        dirty_ = false;
        const bool last_drawing = finishing_;
        lock.unlock();
        draw(messages);
        last = std::chrono::steady_clock::now();
        lock.lock();
        if (last_drawing && messages_.empty()) {
            return;
        }
    }
}

// Some terminals (tmux) take an erase below from the window's top-left corner as clearing the
// whole screen into their scrollback, and a block as tall as the screen starts there: each line
// is overwritten in place and cleared to its end instead, and only what is below the last line
// is erased at once.
void terminal_painter::draw(const std::vector<std::pair<out_stream, std::string>>& messages) {
    const int columns = known_or(screen_.columns(), DEFAULT_COLUMNS);
    const int rows = known_or(screen_.rows(), DEFAULT_ROWS);
    drawn_size_ = {screen_.columns(), screen_.rows()};
    std::vector<std::string> block = compose_(columns, rows);
    // A block taller than the screen could not be reached again by moving the cursor up.
    if (block.size() >= static_cast<size_t>(rows)) {
        block.resize(static_cast<size_t>(std::max(rows - 1, 0)));
    }
    if (block == drawn_ && messages.empty()) {
        return;
    }
    // A terminal made lower meanwhile scrolled the block's top away: the window's top is as far
    // as the cursor goes.
    const size_t up = drawn_.empty() ? 0
                                     : std::min(lines_taken(drawn_, columns),
                                                static_cast<size_t>(std::max(rows - 1, 0)));
    std::string drawing = drawn_.empty() ? "" : cursor_up(up);
    if (!drawn_.empty() && (!messages.empty() || block.empty())) {
        // What comes above the block, or nothing, must not stand beside the old rows' ends.
        for (size_t i = 0; i < up; ++i) {
            drawing += std::string(CLEAR_LINE_END) + "\n";
        }
        drawing += cursor_up(up);
    }
    if (!messages.empty()) {
        write_(out_stream::output, drawing);
        drawing.clear();
        for (const auto& [stream, text] : messages) {
            write_(stream, text);
        }
    }
    for (const std::string& line : block) {
        drawing += line + CLEAR_LINE_END + "\n";
    }
    if (!block.empty()) {
        drawing += CLEAR_BELOW;
    }
    if (!drawing.empty()) {
        write_(out_stream::output, drawing);
    }
    drawn_ = std::move(block);
}
