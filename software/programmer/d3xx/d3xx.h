// Our declarations of the D3XX host library calls the programmer uses, and the loader that binds
// them at run time. Both the vendor library and our simulated bridge implement this contract.
#pragma once

#include <cstdint>
#include <string>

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
inline constexpr FT_STATUS FT_OTHER_ERROR = 32;

inline constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr uint32_t FT_FLAGS_OPENED = 1;

// One entry of the device list. A bridge held open by another program is listed with
// FT_FLAGS_OPENED set and empty strings. Neither string is guaranteed to end in a zero byte.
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

static_assert(sizeof(FT_DEVICE_LIST_INFO_NODE) == 72 || sizeof(void*) != 8,
              "the device list entry must match the library's layout");
static_assert(sizeof(FT_NOTIFICATION_CALLBACK_INFO_DATA) == 8 || sizeof(void*) != 8);

// A blocking pipe read or write: no overlapped record is ever passed, and it may move fewer bytes
// than asked, reported in `transferred`.
using FT_PIPE_TRANSFER = FT_STATUS (*)(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer,
                                       uint32_t length, uint32_t* transferred, void* overlapped);
using FT_SET_CALLBACK = FT_STATUS (*)(FT_HANDLE handle, FT_NOTIFICATION_CALLBACK callback,
                                      void* context);

// The calls, one pointer each. Every call returns FT_OK once done. FT_Close returns only when no
// notification callback is running and none can follow, so the callback's context may be freed
// right after it.
struct d3xx_functions {
    FT_STATUS (*FT_CreateDeviceInfoList)(uint32_t* count);
    FT_STATUS (*FT_GetDeviceInfoList)(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count);
    FT_STATUS (*FT_Create)(void* arg, uint32_t flags, FT_HANDLE* handle);
    FT_STATUS (*FT_Close)(FT_HANDLE handle);
    FT_PIPE_TRANSFER FT_WritePipe;
    FT_PIPE_TRANSFER FT_ReadPipe;
    FT_STATUS (*FT_SetPipeTimeout)(FT_HANDLE handle, uint8_t pipe, uint32_t milliseconds);
    FT_STATUS (*FT_AbortPipe)(FT_HANDLE handle, uint8_t pipe);
    FT_STATUS (*FT_FlushPipe)(FT_HANDLE handle, uint8_t pipe);
    FT_SET_CALLBACK FT_SetNotificationCallback;
    void (*FT_ClearNotificationCallback)(FT_HANDLE handle);
    FT_STATUS (*FT_EnableGPIO)(FT_HANDLE handle, uint32_t mask, uint32_t direction);
    FT_STATUS (*FT_WriteGPIO)(FT_HANDLE handle, uint32_t mask, uint32_t levels);
    FT_STATUS (*FT_SetGPIOPull)(FT_HANDLE handle, uint32_t mask, uint32_t pull);
};

// The library's file name as the platform's loader is asked for it.
const char* d3xx_library_name();

// Binds every call, from `path` when given (tests point it at a library of their choice), else from
// the platform's usual places. Returns an empty string on success, else a one-line reason that
// names the library or the missing symbol. Loading twice keeps the first library.
std::string d3xx_load(const char* path = nullptr);

// The bound calls; only valid after a successful d3xx_load.
const d3xx_functions& d3xx();
