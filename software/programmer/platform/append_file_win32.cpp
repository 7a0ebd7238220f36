// Appending through a Windows file handle that lets others read, write, rename and delete the file,
// flushed with FlushFileBuffers, and known by its volume serial number and file index.
#include "platform/append_file.h"

#include <windows.h>

#include <string>

#include "platform/error_reason.h"
#include "platform/utf16.h"

struct append_file::handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION identity{};
    bool disk = false;  // a file with an end to look at, not a device or a pipe
};

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Deleted while open, a file may keep its name until its last handle is closed.
bool deletion_pending(HANDLE file) {
    FILE_STANDARD_INFO standard{};
    return GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
           standard.DeletePending;
}

}  // namespace

void append_file::close_handle::operator()(handle* native) const {
    CloseHandle(native->file);
    delete native;
}

result<append_file::handle_ptr, failure_reason> append_file::open_handle(
    const std::string& utf8_path) {
    // Without FILE_WRITE_DATA nothing written can land anywhere but at the end; locking a range
    // and looking at the last byte need read access. Every sharing is allowed, so that a viewer
    // may read the log, another station append to it, and a rotation rename or delete it.
    const HANDLE file =
        CreateFileW(utf16_of(utf8_path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA, SHARE_ALL,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return failure_reason{last_error_reason()};
    }
    handle_ptr native(new handle{file, {}, GetFileType(file) == FILE_TYPE_DISK});
    // A file whose identity cannot be read is taken as renamed away before each record.
    GetFileInformationByHandle(file, &native->identity);
    return native;
}

bool append_file::at_path(const handle& native, const std::string& utf8_path) {
    if (!native.disk) {
        return true;
    }
    if (deletion_pending(native.file)) {
        return false;
    }
    // No access asked for: another program's sharing cannot refuse this look.
    const HANDLE named = CreateFileW(utf16_of(utf8_path).c_str(), 0, SHARE_ALL, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION identity{};
    const bool same =
        GetFileInformationByHandle(named, &identity) && same_file(identity, native.identity);
    CloseHandle(named);
    return same;
}

native_file append_file::native_of(const handle& native) {
    return native.file;
}

bool append_file::has_end(const handle& native) {
    return native.disk;
}
