// A library that looks like the D3XX library to the loader but has no board behind it: it lists
// no device. Built once whole, once without a call the program makes, and once without the calls
// it never makes.
#include <cstdint>

#ifdef _WIN32
#define STUB_EXPORT extern "C" __declspec(dllexport)
#else
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
constexpr uint32_t OK = 0;
constexpr uint32_t FAILED = 32;
}  // namespace

STUB_EXPORT uint32_t FT_CreateDeviceInfoList(uint32_t* count) {
    *count = 0;
    return OK;
}
STUB_EXPORT uint32_t FT_GetDeviceInfoList(void*, uint32_t* count) {
    *count = 0;
    return OK;
}
STUB_EXPORT uint32_t FT_Create(void*, uint32_t, void**) {
    return FAILED;
}
STUB_EXPORT uint32_t FT_Close(void*) {
    return FAILED;
}
STUB_EXPORT uint32_t FT_WritePipe(void*, uint8_t, uint8_t*, uint32_t, uint32_t*, void*) {
    return FAILED;
}
STUB_EXPORT uint32_t FT_ReadPipe(void*, uint8_t, uint8_t*, uint32_t, uint32_t*, void*) {
    return FAILED;
}
STUB_EXPORT uint32_t FT_SetPipeTimeout(void*, uint8_t, uint32_t) {
    return FAILED;
}
STUB_EXPORT uint32_t FT_AbortPipe(void*, uint8_t) {
    return FAILED;
}
STUB_EXPORT uint32_t FT_SetNotificationCallback(void*, void (*)(void*, int, void*), void*) {
    return FAILED;
}
STUB_EXPORT uint32_t FT_EnableGPIO(void*, uint32_t, uint32_t) {
    return FAILED;
}
STUB_EXPORT uint32_t FT_WriteGPIO(void*, uint32_t, uint32_t) {
    return FAILED;
}
#ifndef STUB_WITHOUT_GPIO_PULL
STUB_EXPORT uint32_t FT_SetGPIOPull(void*, uint32_t, uint32_t) {
    return FAILED;
}
#endif
#ifndef STUB_WITHOUT_UNUSED_CALLS
STUB_EXPORT uint32_t FT_FlushPipe(void*, uint8_t) {
    return FAILED;
}
STUB_EXPORT void FT_ClearNotificationCallback(void*) {}
#endif
