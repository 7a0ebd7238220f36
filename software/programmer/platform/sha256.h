// SHA-256 of bytes that arrive in pieces, computed by the platform's cryptography.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class sha256_hash {
public:
    sha256_hash();
    ~sha256_hash();
    sha256_hash(const sha256_hash&) = delete;
    sha256_hash& operator=(const sha256_hash&) = delete;

    // Adds the next `length` bytes; `bytes` may be null when `length` is 0.
    void add(const uint8_t* bytes, size_t length);

    // The digest of every byte added so far as 64 lowercase hex digits, or empty once the
    // platform failed. More bytes may be added after it.
    std::string hex();

private:
    using digest_bytes = std::array<uint8_t, 32>;
    // The digest so far, taken from a copy of the platform's state; false when the platform failed.
    bool digest(digest_bytes& bytes);

    struct state;
    std::unique_ptr<state> state_;
};
