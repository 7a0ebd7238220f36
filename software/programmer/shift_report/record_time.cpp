// Reading the records' UTC times, digit by digit, whatever the locale or the time zone.
#include "shift_report/record_time.h"

#include <chrono>

namespace {

// The number that `count` digits at `at` spell; none when one of them is no digit.
std::optional<int> digits(std::string_view text, size_t at, size_t count) {
    // The caller has checked the text's length, so the index needs no check here. "412" builds up
    // as 4, 41, 412.
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<int64_t> utc_milliseconds(std::string_view text) {
    constexpr std::string_view form = "0000-00-00T00:00:00.000Z";
    // Settled first, because the fixed positions read below rely on this length.
    if (text.size() != form.size()) {
        return std::nullopt;
    }
    for (size_t i = 0; i < form.size(); ++i) {
        // A '0' in the form stands for a place where a digit goes, checked later by digits(); the
        // other characters must match exactly.
        if (form[i] != '0' && text[i] != form[i]) {
            return std::nullopt;
        }
    }
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    const auto millisecond = digits(text, 20, 3);
    // A leap second written as 60 is rejected like any other value out of range.
    if (!year || !month || !day || !hour || !minute || !second || !millisecond || *hour > 23 ||
        *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(*year),
                              std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // Turns away days the calendar lacks, such as 2026-02-30 or month 00, before the conversion to
    // days.
    if (!date.ok()) {
        return std::nullopt;
    }
    // "1970-01-02T00:00:01.500Z" is 86400000 + 1500 = 86401500. Times before 1970 come out
    // negative.
    const milliseconds since_1970 = sys_days(date).time_since_epoch() + hours(*hour) +
                                    minutes(*minute) + seconds(*second) +
                                    milliseconds(*millisecond);
    return since_1970.count();
}
