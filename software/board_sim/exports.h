// The D3XX calls this library exports, undecorated, as the loader looks them up, and one test aid;
// the newer Linux flavour differs in its pipe transfers.
#pragma once

#include <cstdint>

#include "d3xx/d3xx.h"

#ifdef _WIN32
#define BOARD_SIM_EXPORT __declspec(dllexport)
#else
#define BOARD_SIM_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

BOARD_SIM_EXPORT FT_STATUS FT_CreateDeviceInfoList(uint32_t* count);
BOARD_SIM_EXPORT FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count);
BOARD_SIM_EXPORT FT_STATUS FT_Create(void* arg, uint32_t flags, FT_HANDLE* handle);
BOARD_SIM_EXPORT FT_STATUS FT_Close(FT_HANDLE handle);
#ifdef BOARD_SIM_TIMEOUT_FLAVOUR
BOARD_SIM_EXPORT FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer,
                                        uint32_t length, uint32_t* transferred,
                                        uint32_t timeout_ms);
BOARD_SIM_EXPORT FT_STATUS FT_ReadPipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer,
                                       uint32_t length, uint32_t* transferred, uint32_t timeout_ms);
BOARD_SIM_EXPORT FT_STATUS FT_WritePipeAsync(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer,
                                             uint32_t length, uint32_t* transferred,
                                             void* overlapped);
#else
BOARD_SIM_EXPORT FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer,
                                        uint32_t length, uint32_t* transferred, void* overlapped);
BOARD_SIM_EXPORT FT_STATUS FT_ReadPipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer,
                                       uint32_t length, uint32_t* transferred, void* overlapped);
#endif
BOARD_SIM_EXPORT FT_STATUS FT_SetPipeTimeout(FT_HANDLE handle, uint8_t pipe, uint32_t milliseconds);
BOARD_SIM_EXPORT FT_STATUS FT_AbortPipe(FT_HANDLE handle, uint8_t pipe);
BOARD_SIM_EXPORT FT_STATUS FT_FlushPipe(FT_HANDLE handle, uint8_t pipe);
BOARD_SIM_EXPORT FT_STATUS FT_SetNotificationCallback(FT_HANDLE handle,
                                                      FT_NOTIFICATION_CALLBACK callback,
                                                      void* context);
BOARD_SIM_EXPORT void FT_ClearNotificationCallback(FT_HANDLE handle);
BOARD_SIM_EXPORT FT_STATUS FT_EnableGPIO(FT_HANDLE handle, uint32_t mask, uint32_t direction);
BOARD_SIM_EXPORT FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint32_t mask, uint32_t levels);
BOARD_SIM_EXPORT FT_STATUS FT_SetGPIOPull(FT_HANDLE handle, uint32_t mask, uint32_t pull);

// Not a D3XX call, but a test aid of the simulation's own: how many calls wait in the library on
// the handle (reads waiting for data, blocked writes), so that a test ends a call only once it
// waits. FT_INVALID_HANDLE for a handle that is not open.
BOARD_SIM_EXPORT FT_STATUS board_sim_waiting_calls(FT_HANDLE handle, uint32_t* count);

// A test aid too: how many boards the simulation keeps a record of beyond its scenario (a board's
// own flash file), which a board that left and was closed no longer has.
BOARD_SIM_EXPORT FT_STATUS board_sim_kept_boards(uint32_t* count);

}  // extern "C"
