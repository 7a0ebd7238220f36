// The digest as text, the same on every platform.
#include "platform/sha256.h"

std::string sha256_hash::hex() {
    digest_bytes bytes;
    if (!digest(bytes)) {
        return {};
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}
