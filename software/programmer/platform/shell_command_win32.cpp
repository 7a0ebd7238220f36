// Commands through the system's cmd.exe on Windows: started suspended in a job object that ends
// everything in it when its handle closes, in a console of their own without a window, their two
// output streams on one named pipe read with overlapped reads, so that one wait takes the output,
// the end of the process and a wake.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error_reason.h"
#include "platform/output_lines.h"
#include "platform/shell_command.h"
#include "platform/utf16.h"

namespace {

// The longest command line that CreateProcessW takes, its closing zero included.
constexpr size_t COMMAND_LINE_LIMIT = 32767;

// The exit status of a command that end() or the end of its shell killed.
constexpr UINT KILLED_STATUS = 1;

struct handle {
    HANDLE h = nullptr;

    handle() = default;
    explicit handle(HANDLE opened) : h(opened == INVALID_HANDLE_VALUE ? nullptr : opened) {}
    ~handle() { reset(); }
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    handle& operator=(handle&& other) noexcept {
        if (this != &other) {
            reset();
            h = std::exchange(other.h, nullptr);
        }
        return *this;
    }

    void reset() {
        if (h != nullptr) {
            CloseHandle(h);
            h = nullptr;
        }
    }
    explicit operator bool() const { return h != nullptr; }
};

// The cmd.exe of the system folder: never one in the current folder or on PATH.
bool system_shell(std::wstring& path) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    path = std::wstring(folder, length) + L"\\cmd.exe";
    return true;
}

std::wstring name_of(std::wstring_view entry) {
    // The hidden entries of the current folders begin with '=' ("=C:=C:\\work").
    return std::wstring(entry.substr(0, entry.find(L'=', 1)));
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The program's environment with the variables put in, sorted by name as Windows keeps it, as
// the block that CreateProcessW takes.
std::wstring environment_block(const std::vector<environment_variable>& variables) {
    std::vector<std::wstring> added;
    for (const environment_variable& v : variables) {
        added.push_back(utf16_of(v.name) + L"=" + utf16_of(v.value));
    }
    std::vector<std::wstring> entries;
    if (wchar_t* current = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring name = name_of(entry);
            if (std::none_of(added.begin(), added.end(),
                             [&](const std::wstring& a) { return same_name(name_of(a), name); })) {
                entries.emplace_back(entry);
            }
        }
        FreeEnvironmentStringsW(current);
    }
    entries.insert(entries.end(), added.begin(), added.end());
    std::stable_sort(
        entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
            const std::wstring x = name_of(a);
            const std::wstring y = name_of(b);
            return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                        static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
        });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// A line as console programs write it: UTF-8 if it is that, else in the OEM code page of the
// console they were given.
std::string utf8_line(std::string_view line) {
    const auto size = static_cast<int>(line.size());
    if (line.empty() ||
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(), size, nullptr, 0) > 0) {
        return std::string(line);
    }
    const int wide = MultiByteToWideChar(CP_OEMCP, 0, line.data(), size, nullptr, 0);
    std::wstring text(static_cast<size_t>(std::max(wide, 0)), L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, line.data(), size, text.data(), wide);
    return utf8_of(text);
}

// A pipe of this process's own name: its read end overlapped, its write end inheritable.
bool output_pipe(handle& read_end, handle& write_end) {
    static std::atomic<unsigned> made{0};
    const std::wstring name =
        L"\\\\.\\pipe\\programmer-command-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
        std::to_wstring(made.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64());
    read_end = handle(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536,
        0, nullptr));
    if (!read_end) {
        return false;
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    write_end =
        handle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr));
    return static_cast<bool>(write_end);
}

bool killing_job(handle& job) {
    job = handle(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    return job && SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits,
                                          sizeof limits) != 0;
}

// The attribute that lets the child inherit these handles and no other.
class inherited_handles {
public:
    explicit inherited_handles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (InitializeProcThreadAttributeList(list_, 1, 0, &size) == 0) {
            list_ = nullptr;
            return;
        }
        if (UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr) == 0) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~inherited_handles() {
        if (list_ != nullptr) {
            DeleteProcThreadAttributeList(list_);
        }
    }
    inherited_handles(const inherited_handles&) = delete;
    inherited_handles& operator=(const inherited_handles&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

struct shell_process::state {
    handle job;
    handle process;
    handle output;     // the pipe's read end; closed once read to its end
    handle read_done;  // the overlapped read's event
    handle woken;
    OVERLAPPED overlapped{};
    char buffer[4096];
    bool reading = false;  // a read is pending
    line_splitter lines;
    bool ended = false;
    int status = 0;

    ~state() {
        if (job) {
            TerminateJobObject(job.h, KILLED_STATUS);
        }
        stop_reading();
    }

    void take(DWORD got, const output_line& line) {
        lines.take(std::string_view(buffer, got),
                   [&](std::string_view raw) { line(utf8_line(raw)); });
    }

    // Reads what the pipe holds until a read has to wait for more; closes the pipe at its end.
    void read_on(const output_line& line) {
        while (output && !reading) {
            DWORD got = 0;
            if (ReadFile(output.h, buffer, sizeof buffer, nullptr, &overlapped) != 0 ||
                GetLastError() == ERROR_MORE_DATA) {
                if (GetOverlappedResult(output.h, &overlapped, &got, FALSE) != 0) {
                    take(got, line);
                }
                continue;
            }
            if (GetLastError() == ERROR_IO_PENDING) {
                reading = true;
            } else {
                output.reset();
            }
        }
    }

    // The pending read has completed.
    void collect(const output_line& line) {
        DWORD got = 0;
        reading = false;
        if (GetOverlappedResult(output.h, &overlapped, &got, FALSE) != 0) {
            take(got, line);
        } else if (GetLastError() != ERROR_MORE_DATA) {
            output.reset();
        }
    }

    // A pending read is cancelled and waited for: its buffer is ours until then.
    void stop_reading() {
        if (reading) {
            CancelIoEx(output.h, &overlapped);
            DWORD got = 0;
            GetOverlappedResult(output.h, &overlapped, &got, TRUE);
            reading = false;
        }
        output.reset();
    }

    // The shell has ended: what it left running goes with it, and what it wrote before is still
    // in the pipe.
    void conclude(const output_line& line) {
        TerminateJobObject(job.h, KILLED_STATUS);
        DWORD code = 0;
        GetExitCodeProcess(process.h, &code);
        status = static_cast<int>(code);
        ended = true;
        if (reading && WaitForSingleObject(read_done.h, 0) == WAIT_OBJECT_0) {
            collect(line);
        }
        read_on(line);
        stop_reading();
        lines.finish([&](std::string_view raw) { line(utf8_line(raw)); });
    }
};

shell_process::shell_process(std::unique_ptr<state> s) : state_(std::move(s)) {}

result<std::unique_ptr<shell_process>, failure_reason> shell_process::start(
    const shell_command& command) {
    auto s = std::make_unique<state>();
    std::wstring shell;
    if (!system_shell(shell)) {
        return failure_reason{last_error_reason()};
    }
    std::wstring line = L"\"" + shell + L"\" /d /v:on /s /c \"" + utf16_of(command.text) + L"\"";
    if (line.size() >= COMMAND_LINE_LIMIT) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return failure_reason{last_error_reason()};
    }
    handle write_end;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inherited, OPEN_EXISTING, 0, nullptr));
    s->read_done = handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    s->woken = handle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!null_input || !s->read_done || !s->woken || !output_pipe(s->output, write_end) ||
        !killing_job(s->job)) {
        return failure_reason{last_error_reason()};
    }
    s->overlapped.hEvent = s->read_done.h;
    const inherited_handles inherit({null_input.h, write_end.h});
    if (inherit.list() == nullptr) {
        return failure_reason{last_error_reason()};
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input.h;
    startup.StartupInfo.hStdOutput = write_end.h;
    startup.StartupInfo.hStdError = write_end.h;
    startup.lpAttributeList = inherit.list();
    std::wstring environment = environment_block(command.variables);
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that nothing it starts escapes it.
    if (CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW |
                           EXTENDED_STARTUPINFO_PRESENT,
                       environment.data(), nullptr, &startup.StartupInfo, &started) == 0) {
        return failure_reason{last_error_reason()};
    }
    s->process = handle(started.hProcess);
    const handle thread(started.hThread);
    if (AssignProcessToJobObject(s->job.h, started.hProcess) == 0) {
        const failure_reason refused{last_error_reason()};
        TerminateProcess(started.hProcess, KILLED_STATUS);
        return refused;
    }
    ResumeThread(thread.h);
    return std::unique_ptr<shell_process>(new shell_process(std::move(s)));
}

shell_process::~shell_process() = default;

bool shell_process::wait(std::chrono::steady_clock::time_point deadline, const output_line& line) {
    state& s = *state_;
    if (s.ended) {
        return true;
    }
    for (;;) {
        s.read_on(line);
        const HANDLE handles[3] = {s.woken.h, s.process.h, s.read_done.h};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const auto timeout = std::clamp<int64_t>(left.count(), 0, 60000);
        const DWORD ready =
            WaitForMultipleObjects(s.reading ? 3 : 2, handles, FALSE, static_cast<DWORD>(timeout));
        if (ready == WAIT_OBJECT_0) {
            return false;
        }
        if (ready == WAIT_OBJECT_0 + 1) {
            s.conclude(line);
            return true;
        }
        if (ready == WAIT_OBJECT_0 + 2) {
            s.collect(line);
        } else if (ready == WAIT_FAILED) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

void shell_process::wake() {
    SetEvent(state_->woken.h);
}

void shell_process::end() {
    TerminateJobObject(state_->job.h, KILLED_STATUS);
}

int shell_process::exit_status() const {
    return state_->status;
}
