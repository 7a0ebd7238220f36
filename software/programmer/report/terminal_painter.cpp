// The painter's thread: it sleeps until something changed, then draws at most every 100 ms.
#include "report/terminal_painter.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds SHORTEST_INTERVAL{100};
constexpr int DEFAULT_COLUMNS = 80;
constexpr int DEFAULT_ROWS = 24;
constexpr char CLEAR_BELOW[] = "\x1b[J";

int known_or(int reported, int fallback) {
    return reported > 0 ? reported : fallback;
}

}  // namespace

size_t text_columns(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

size_t lines_taken(const std::vector<std::string>& drawn, int columns) {
    const size_t width = static_cast<size_t>(std::max(columns, 1));
    size_t lines = 0;
    for (const std::string& line : drawn) {
        lines += std::max<size_t>(1, (text_columns(line) + width - 1) / width);
    }
    return lines;
}

terminal_painter::terminal_painter(composer compose, report_writer write,
                                   std::function<int()> columns, std::function<int()> rows)
    : compose_(std::move(compose)),
      write_(std::move(write)),
      columns_(std::move(columns)),
      rows_(std::move(rows)),
      thread_(&terminal_painter::paint, this) {}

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
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (finishing_) {
            return;
        }
        finishing_ = true;
        dirty_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void terminal_painter::paint() {
    std::unique_lock<std::mutex> lock(mutex_);
    auto last = std::chrono::steady_clock::now() - SHORTEST_INTERVAL;
    for (;;) {
        wake_.wait(lock, [this] { return dirty_ || finishing_ || !messages_.empty(); });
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

void terminal_painter::draw(const std::vector<std::pair<out_stream, std::string>>& messages) {
    const int columns = known_or(columns_(), DEFAULT_COLUMNS);
    const int rows = known_or(rows_(), DEFAULT_ROWS);
    std::vector<std::string> block = compose_(columns, rows);
    // A block taller than the screen could not be reached again by moving the cursor up.
    if (block.size() >= static_cast<size_t>(rows)) {
        block.resize(static_cast<size_t>(std::max(rows - 1, 0)));
    }
    if (block == drawn_ && messages.empty()) {
        return;
    }
    std::string erase;
    if (!drawn_.empty()) {
        // A terminal made lower meanwhile scrolled the block's top away: the window's top is as
        // far as the cursor goes.
        const size_t up = std::min(lines_taken(drawn_, columns), static_cast<size_t>(rows - 1));
        // Moving up by 0 would move by 1 on most terminals.
        erase = up > 0 ? "\r\x1b[" + std::to_string(up) + "A" + CLEAR_BELOW
                       : std::string("\r") + CLEAR_BELOW;
    }
    if (!messages.empty()) {
        if (!erase.empty()) {
            write_(out_stream::output, erase);
        }
        for (const auto& [stream, text] : messages) {
            write_(stream, text);
        }
        erase.clear();
    }
    std::string drawing = erase;
    for (const std::string& line : block) {
        drawing += line + "\n";
    }
    write_(out_stream::output, drawing);
    drawn_ = std::move(block);
}
