// The stop rule as a table, the stops it asks of the runs for whole sequences of requests, and
// the system's requests as the rule names them.
#include "stopping/stop_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/stop_events.h"
#include "stopping/stop_requests.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

constexpr stop_platform POSIX = stop_platform::posix;
constexpr stop_platform WINDOWS = stop_platform::windows;
constexpr stop_mode RUN = stop_mode::run;
constexpr stop_mode STATION = stop_mode::station;
constexpr stop_mode REPORT = stop_mode::report;
constexpr stop_event INTERRUPT = stop_event::interrupt;
constexpr stop_event TERMINATE = stop_event::terminate;
constexpr stop_event HANG_UP = stop_event::hang_up;
constexpr stop_event SESSION_END = stop_event::session_end;
constexpr stop_stage RUNNING = stop_stage::running;
constexpr stop_stage DRAINING = stop_stage::draining;
constexpr stop_stage STOPPING = stop_stage::stopping;

const char* name_of(stop_platform platform) {
    return platform == POSIX ? "posix" : "windows";
}

const char* name_of(stop_mode mode) {
    switch (mode) {
        case RUN:
            return "run";
        case STATION:
            return "station";
        case REPORT:
            return "report";
    }
    return "?";
}

const char* name_of(stop_event event) {
    switch (event) {
        case INTERRUPT:
            return "interrupt";
        case TERMINATE:
            return "terminate";
        case HANG_UP:
            return "hang-up";
        case SESSION_END:
            return "session end";
    }
    return "?";
}

const char* name_of(stop_stage stage) {
    switch (stage) {
        case RUNNING:
            return "running";
        case DRAINING:
            return "draining";
        case STOPPING:
            return "stopping";
    }
    return "?";
}

// What happens: how far stopping has gone after the request, and whether the program ends now.
constexpr stop_step DRAIN{DRAINING, false};
constexpr stop_step STOP{STOPPING, false};
constexpr stop_step END{STOPPING, true};

TEST(StopRule, DrainsStopsAndEnds) {
    struct {
        stop_platform platform;
        stop_mode mode;
        stop_event event;
        stop_stage before;
        stop_step after;
    } const cases[] = {
        // A run of boards: the first Ctrl-C or SIGTERM stops every board, the next ends at once.
        {POSIX, RUN, INTERRUPT, RUNNING, STOP},
        {POSIX, RUN, INTERRUPT, STOPPING, END},
        {POSIX, RUN, TERMINATE, RUNNING, STOP},
        {POSIX, RUN, TERMINATE, STOPPING, END},
        // A hang-up stops the boards too, but a closed terminal sends two: the boards are still
        // being closed when the second comes.
        {POSIX, RUN, HANG_UP, RUNNING, STOP},
        {POSIX, RUN, HANG_UP, STOPPING, STOP},
        {POSIX, RUN, SESSION_END, RUNNING, STOP},
        {POSIX, RUN, SESSION_END, STOPPING, STOP},
        // A station: three steps, drain, stop, end.
        {POSIX, STATION, INTERRUPT, RUNNING, DRAIN},
        {POSIX, STATION, INTERRUPT, DRAINING, STOP},
        {POSIX, STATION, INTERRUPT, STOPPING, END},
        {POSIX, STATION, TERMINATE, RUNNING, DRAIN},
        {POSIX, STATION, TERMINATE, DRAINING, STOP},
        {POSIX, STATION, TERMINATE, STOPPING, END},
        // One hang-up drains the station; any more change nothing.
        {POSIX, STATION, HANG_UP, RUNNING, DRAIN},
        {POSIX, STATION, HANG_UP, DRAINING, DRAIN},
        {POSIX, STATION, HANG_UP, STOPPING, STOP},
        {POSIX, STATION, SESSION_END, RUNNING, STOP},
        {POSIX, STATION, SESSION_END, DRAINING, STOP},
        {POSIX, STATION, SESSION_END, STOPPING, STOP},
        // Windows: Ctrl-C and Ctrl-Break as SIGINT.
        {WINDOWS, RUN, INTERRUPT, RUNNING, STOP},
        {WINDOWS, RUN, INTERRUPT, STOPPING, END},
        {WINDOWS, RUN, TERMINATE, RUNNING, STOP},
        {WINDOWS, RUN, TERMINATE, STOPPING, END},
        // A closed console, a log-off or a shut-down ends the process a few seconds later: the
        // boards stop at once, and nothing ends the program before they are closed.
        {WINDOWS, RUN, HANG_UP, RUNNING, STOP},
        {WINDOWS, RUN, HANG_UP, STOPPING, STOP},
        {WINDOWS, RUN, SESSION_END, RUNNING, STOP},
        {WINDOWS, RUN, SESSION_END, STOPPING, STOP},
        {WINDOWS, STATION, INTERRUPT, RUNNING, DRAIN},
        {WINDOWS, STATION, INTERRUPT, DRAINING, STOP},
        {WINDOWS, STATION, INTERRUPT, STOPPING, END},
        {WINDOWS, STATION, TERMINATE, RUNNING, DRAIN},
        {WINDOWS, STATION, TERMINATE, DRAINING, STOP},
        {WINDOWS, STATION, TERMINATE, STOPPING, END},
        {WINDOWS, STATION, HANG_UP, RUNNING, STOP},
        {WINDOWS, STATION, HANG_UP, DRAINING, STOP},
        {WINDOWS, STATION, HANG_UP, STOPPING, STOP},
        {WINDOWS, STATION, SESSION_END, RUNNING, STOP},
        {WINDOWS, STATION, SESSION_END, DRAINING, STOP},
        {WINDOWS, STATION, SESSION_END, STOPPING, STOP},
        // A report touches no board: any request ends it.
        {POSIX, REPORT, INTERRUPT, RUNNING, END},
        {POSIX, REPORT, TERMINATE, RUNNING, END},
        {POSIX, REPORT, HANG_UP, RUNNING, END},
        {WINDOWS, REPORT, INTERRUPT, RUNNING, END},
        {WINDOWS, REPORT, HANG_UP, RUNNING, END},
        {WINDOWS, REPORT, SESSION_END, RUNNING, END},
    };
    for (const auto& c : cases) {
        const stop_step got = next_stop(c.platform, c.mode, c.event, c.before);
        EXPECT_TRUE(got == c.after)
            << name_of(c.platform) << ", " << name_of(c.mode) << ", " << name_of(c.event)
            << " after " << name_of(c.before) << ": got " << name_of(got.stage)
            << (got.end_now ? " and the end now" : "") << ", expected " << name_of(c.after.stage)
            << (c.after.end_now ? " and the end now" : "");
    }
}

// What the runs see of a sequence of requests: the station's finishing, every board's
// interruption, the request that ends the program, and whether what the program waits for at its
// end is given up (it ends at once, or the system is about to end it).
struct seen {
    bool finishing = false;
    bool interrupted = false;
    int ends_at = 0;  // the request, counted from 1, that ended the program; 0 for none
    bool at_once = false;

    bool operator==(const seen&) const = default;
};

seen after(stop_platform platform, stop_mode mode, const std::vector<stop_event>& events) {
    stop_requests requests(platform, mode);
    seen result;
    for (size_t i = 0; i < events.size() && result.ends_at == 0; ++i) {
        if (requests.take(events[i])) {
            result.ends_at = static_cast<int>(i + 1);
        }
    }
    result.finishing = requests.finishing().stop_requested();
    result.interrupted = requests.interruptions().stop_requested();
    result.at_once = requests.at_once().stop_requested();
    return result;
}

TEST(StopRequests, TellTheRunsWhatEachSequenceAsks) {
    struct {
        const char* what;
        stop_platform platform;
        stop_mode mode;
        std::vector<stop_event> events;
        seen expected;
    } const cases[] = {
        {"nothing asked", POSIX, STATION, {}, {false, false, 0, false}},
        {"one Ctrl-C drains", POSIX, STATION, {INTERRUPT}, {true, false, 0, false}},
        {"two stop", POSIX, STATION, {INTERRUPT, INTERRUPT}, {true, true, 0, false}},
        {"three end", POSIX, STATION, {INTERRUPT, TERMINATE, INTERRUPT}, {true, true, 3, true}},
        {"a closed terminal's two hang-ups drain",
         POSIX,
         STATION,
         {HANG_UP, HANG_UP},
         {true, false, 0, false}},
        {"hang-ups never stop",
         POSIX,
         STATION,
         {HANG_UP, HANG_UP, HANG_UP, HANG_UP},
         {true, false, 0, false}},
        {"Ctrl-C after a hang-up stops",
         POSIX,
         STATION,
         {HANG_UP, HANG_UP, INTERRUPT},
         {true, true, 0, false}},
        {"and then ends",
         POSIX,
         STATION,
         {HANG_UP, INTERRUPT, HANG_UP, TERMINATE},
         {true, true, 4, true}},
        {"a hang-up after Ctrl-C changes nothing",
         POSIX,
         STATION,
         {INTERRUPT, HANG_UP},
         {true, false, 0, false}},
        {"a run stops at once", POSIX, RUN, {TERMINATE}, {true, true, 0, false}},
        {"and ends at the second", POSIX, RUN, {TERMINATE, INTERRUPT}, {true, true, 2, true}},
        {"a run's two hang-ups stop it", POSIX, RUN, {HANG_UP, HANG_UP}, {true, true, 0, false}},
        {"a run hung up ends on Ctrl-C",
         POSIX,
         RUN,
         {HANG_UP, HANG_UP, INTERRUPT},
         {true, true, 3, true}},
        {"a closed console stops a station", WINDOWS, STATION, {HANG_UP}, {true, true, 0, true}},
        {"after Ctrl-C too", WINDOWS, STATION, {INTERRUPT, HANG_UP}, {true, true, 0, true}},
        {"a log-off told twice ends nothing",
         WINDOWS,
         STATION,
         {SESSION_END, SESSION_END, SESSION_END},
         {true, true, 0, true}},
        {"a close after two Ctrl-C ends nothing",
         WINDOWS,
         STATION,
         {INTERRUPT, INTERRUPT, HANG_UP},
         {true, true, 0, true}},
        {"Ctrl-C stops without giving up the end's wait",
         WINDOWS,
         STATION,
         {INTERRUPT, INTERRUPT},
         {true, true, 0, false}},
        {"Ctrl-Break keeps the three steps",
         WINDOWS,
         STATION,
         {INTERRUPT, INTERRUPT, INTERRUPT},
         {true, true, 3, true}},
    };
    for (const auto& c : cases) {
        const seen got = after(c.platform, c.mode, c.events);
        EXPECT_TRUE(got == c.expected)
            << c.what << ": finishing " << got.finishing << ", interrupted " << got.interrupted
            << ", ends at " << got.ends_at << ", at once " << got.at_once;
    }
}

// A station told to finish by a request that also stops its boards, as a closed console is,
// must not take it for the first Ctrl-C and say that it lets them finish.
TEST(StopRequests, TheBoardsStopBeforeTheStationIsToldToFinish) {
    struct {
        const char* what;
        stop_platform platform;
        stop_mode mode;
        stop_event event;
    } const cases[] = {
        {"a closed console", WINDOWS, STATION, HANG_UP},
        {"a log-off", WINDOWS, STATION, SESSION_END},
        {"a run's first request", POSIX, RUN, TERMINATE},
    };
    for (const auto& c : cases) {
        stop_requests requests(c.platform, c.mode);
        bool stopping_when_told = false;
        const stop_callback told(requests.finishing(), [&] {
            stopping_when_told = requests.interruptions().stop_requested();
        });
        requests.take(c.event);
        EXPECT_TRUE(stopping_when_told) << c.what;
    }
}

TEST(StopEvents, TheSystemsRequestsAsTheRuleNamesThem) {
#ifdef _WIN32
    EXPECT_EQ(THIS_PLATFORM, WINDOWS);
    struct {
        DWORD console_event;
        std::optional<stop_event> event;
    } const console[] = {
        {CTRL_C_EVENT, INTERRUPT},          {CTRL_BREAK_EVENT, INTERRUPT},
        {CTRL_CLOSE_EVENT, HANG_UP},        {CTRL_LOGOFF_EVENT, SESSION_END},
        {CTRL_SHUTDOWN_EVENT, SESSION_END}, {7, std::nullopt},
    };
    for (const auto& c : console) {
        EXPECT_EQ(stop_event_of_console(c.console_event), c.event) << c.console_event;
    }
    struct {
        UINT message;
        WPARAM wparam;
        std::optional<stop_event> event;
    } const messages[] = {
        {WM_QUERYENDSESSION, 0, SESSION_END},
        {WM_ENDSESSION, TRUE, SESSION_END},
        // Another program refused the end: the session goes on.
        {WM_ENDSESSION, FALSE, std::nullopt},
        {WM_CLOSE, 0, std::nullopt},
        {WM_DESTROY, 0, std::nullopt},
        {WM_POWERBROADCAST, 0, std::nullopt},
    };
    for (const auto& c : messages) {
        EXPECT_EQ(stop_event_of_message(c.message, c.wparam), c.event)
            << "message " << c.message << " wParam " << c.wparam;
    }
#else
    EXPECT_EQ(THIS_PLATFORM, POSIX);
    struct {
        int signal;
        std::optional<stop_event> event;
    } const signals[] = {
        {SIGINT, INTERRUPT},     {SIGTERM, TERMINATE},    {SIGHUP, HANG_UP},
        {SIGUSR1, std::nullopt}, {SIGQUIT, std::nullopt},
    };
    for (const auto& c : signals) {
        EXPECT_EQ(stop_event_of_signal(c.signal), c.event) << c.signal;
    }
#endif
}

}  // namespace
