// A place in a Windows file, as the calls that read, write or lock at an offset take it.
#pragma once

#include <windows.h>

#include <cstdint>

inline OVERLAPPED overlapped_at(uint64_t offset) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return place;
}
