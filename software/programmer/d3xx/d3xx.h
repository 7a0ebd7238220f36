// Our declarations of the D3XX host library calls the programmer uses, and the loader that binds
// them at run time. Both the vendor library and our simulated bridge implement this contract.
#pragma once

// Checked first, so that it is the first thing a 32-bit build reports: the vendor's 32-bit library
// uses another calling convention and another size of device list entry than declared here.
#if !defined(_WIN64) && !(defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8)
#error "the D3XX declarations hold for 64-bit builds only"
#endif

#include <cstdint>
#include <string>

#include "result/result.h"

extern "C" {

using FT_STATUS = uint32_t;
using FT_HANDLE = void*;

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_NOT_SUPPORTED = 17;
inline constexpr FT_STATUS FT_TIMEOUT = 19;
// The bridge was unplugged: every later call on its handle fails so.
inline constexpr FT_STATUS FT_DEVICE_NOT_CONNECTED = 30;
inline constexpr FT_STATUS FT_OTHER_ERROR = 32;

inline constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr uint32_t FT_FLAGS_OPENED = 1;
// The link speed of a listed bridge, one flag each.
inline constexpr uint32_t FT_FLAGS_USB2 = 2;
inline constexpr uint32_t FT_FLAGS_USB3 = 4;

// One entry of the device list. A bridge held open by another program is listed with
// FT_FLAGS_OPENED set and empty strings. Neither string is guaranteed to end in a zero byte.
// LocId tells where the bridge is plugged in, and stays the same for one USB port.
struct FT_DEVICE_LIST_INFO_NODE {
    uint32_t Flags;
    uint32_t Type;
    uint32_t ID;
    uint32_t LocId;
    char SerialNumber[16];
    char Description[32];
    FT_HANDLE ftHandle;
};

inline constexpr int E_FT_NOTIFICATION_CALLBACK_TYPE_DATA = 0;

// What a data notification carries: how many bytes wait on which IN pipe. The count can exceed
// what one read should ask for.
struct FT_NOTIFICATION_CALLBACK_INFO_DATA {
    uint32_t ulRecvNotificationLength;
    uint8_t ucEndpointNo;
};

// Called on the library's own notification thread, one call at a time, whenever an IN pipe holds
// data. It may call FT_ReadPipe for the notified pipe; data left unread causes another call.
// It must not call FT_Close or FT_ClearNotificationCallback.
using FT_NOTIFICATION_CALLBACK = void (*)(void* context, int type, void* info);

}  // extern "C"

static_assert(sizeof(FT_DEVICE_LIST_INFO_NODE) == 72,
              "the device list entry must match the library's layout");
static_assert(sizeof(FT_NOTIFICATION_CALLBACK_INFO_DATA) == 8);

// The two flavours of the pipe calls. A read blocks until a packet arrives on the pipe (or its
// time-out passes) and may bring fewer bytes than asked; a write may take fewer than offered.
// Either reports the bytes moved in `transferred`.
// The Windows library and the Linux one before release 1.0.0: always called without an overlapped
// record, so that the call returns once done.
using FT_PIPE_TRANSFER = FT_STATUS (*)(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer,
                                       uint32_t length, uint32_t* transferred, void* overlapped);
// The Linux library from release 1.0.0 on, known by its export FT_WritePipeAsync: each call takes
// its own time-out, and one that runs out returns FT_TIMEOUT with the bytes moved until then.
using FT_PIPE_TRANSFER_TIMED = FT_STATUS (*)(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer,
                                             uint32_t length, uint32_t* transferred,
                                             uint32_t timeout_ms);
using FT_SET_CALLBACK = FT_STATUS (*)(FT_HANDLE handle, FT_NOTIFICATION_CALLBACK callback,
                                      void* context);

// The calls, one pointer each. Every call returns FT_OK once done. FT_Close returns only when no
// notification callback is running and none can follow, so the callback's context may be freed
// right after it. FT_SetNotificationCallback returns FT_NOT_SUPPORTED from a Linux library before
// release 1.0.4, which cannot notify.
struct d3xx_functions {
    FT_STATUS (*FT_CreateDeviceInfoList)(uint32_t* count);
    FT_STATUS (*FT_GetDeviceInfoList)(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count);
    FT_STATUS (*FT_Create)(void* arg, uint32_t flags, FT_HANDLE* handle);
    FT_STATUS (*FT_Close)(FT_HANDLE handle);
    // One pair of pipe calls is bound, after the library's flavour; the other stays null. The
    // program goes through d3xx_write_pipe and d3xx_read_pipe, which pick the bound pair.
    FT_PIPE_TRANSFER FT_WritePipe;
    FT_PIPE_TRANSFER FT_ReadPipe;
    FT_PIPE_TRANSFER_TIMED FT_WritePipeTimed;
    FT_PIPE_TRANSFER_TIMED FT_ReadPipeTimed;
    FT_STATUS (*FT_SetPipeTimeout)(FT_HANDLE handle, uint8_t pipe, uint32_t milliseconds);
    FT_STATUS (*FT_AbortPipe)(FT_HANDLE handle, uint8_t pipe);
    FT_SET_CALLBACK FT_SetNotificationCallback;
    FT_STATUS (*FT_EnableGPIO)(FT_HANDLE handle, uint32_t mask, uint32_t direction);
    FT_STATUS (*FT_WriteGPIO)(FT_HANDLE handle, uint32_t mask, uint32_t levels);
    FT_STATUS (*FT_SetGPIOPull)(FT_HANDLE handle, uint32_t mask, uint32_t pull);
};

// Binds every call, from `path` when given (tests point it at a library of their choice), else from
// the platform's usual places. Fails with a one-line reason that names the library or the missing
// symbol. Loading twice keeps the first library. On Windows, a
// board bound to the WinUSB driver is listed only by the library's WinUSB flavour and the others
// only by the other: when the flavour found first lists no device at all, the device list binds
// the other one from the same places, if there, and lists again.
result<void, failure_reason> d3xx_load(const char* path = nullptr);

// The bound calls; only valid after a successful d3xx_load.
const d3xx_functions& d3xx();

// The pipe calls of whichever flavour is bound, for the program's use. Neither waits forever in
// the time-out flavour, and one that gives up returns FT_TIMEOUT like any failed call.
FT_STATUS d3xx_write_pipe(FT_HANDLE handle, uint8_t pipe, const uint8_t* bytes, uint32_t length,
                          uint32_t* transferred);
FT_STATUS d3xx_read_pipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                         uint32_t* transferred);

// The time-out for `pipe`, both for FT_SetPipeTimeout and for each call of the time-out flavour:
// 0 (no time-out) in the overlapped flavour, where reads only follow notifications; never 0 in the
// time-out flavour, where FT_SetPipeTimeout takes 0 for "the library's buffer only".
uint32_t d3xx_pipe_timeout_ms(uint8_t pipe);
