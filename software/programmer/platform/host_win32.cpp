// The host name as DNS knows it, which is what the other platforms' gethostname tells.
#include "platform/host.h"

#include <windows.h>

#include "platform/utf16.h"

std::string host_name() {
    DWORD size = 0;
    // Asked with no room, the call tells the size it needs, its zero included.
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) {
        return {};
    }
    std::wstring name(size, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) {
        return {};
    }
    // On success the size excludes the zero.
    name.resize(size);
    return utf8_of(name);
}
