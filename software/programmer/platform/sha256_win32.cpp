// SHA-256 through the system's cryptography (BCrypt).
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "platform/sha256.h"

// Keeps a BCrypt provider and one running hash made from it, which add feeds and digest reads
// through a duplicate. A failure in the constructor or in add sets a flag that is never cleared
// and turns later calls away.
struct sha256_hash::state {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;
};

sha256_hash::sha256_hash() : state_(std::make_unique<state>()) {
    // The system keeps the hash object's memory when it is given none.
    state_->failed = !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(
                         &state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
                     !BCRYPT_SUCCESS(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0,
                                                      nullptr, 0, 0));
}

sha256_hash::~sha256_hash() {
    // Either handle may still be null when the constructor failed partway. The hash goes before
    // the provider it was made from.
    if (state_->hash != nullptr) {
        BCryptDestroyHash(state_->hash);
    }
    if (state_->algorithm != nullptr) {
        BCryptCloseAlgorithmProvider(state_->algorithm, 0);
    }
}

void sha256_hash::add(const uint8_t* bytes, size_t length) {
    // BCryptHashData takes at most a ULONG's worth at a time.
    while (!state_->failed && length > 0) {
        // For 5368709120 bytes the first piece is 4294967295 and the second 1073741825.
        const ULONG piece = static_cast<ULONG>(std::min<size_t>(length, 0xFFFFFFFFu));
        state_->failed =
            !BCRYPT_SUCCESS(BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0));
        bytes += piece;
        length -= piece;
    }
}

bool sha256_hash::digest(digest_bytes& bytes) {
    if (state_->failed) {
        return false;
    }
    // A finished hash takes no more data, so the duplicate is finished and the running one stays
    // open to add.
    BCRYPT_HASH_HANDLE copy = nullptr;
    if (!BCRYPT_SUCCESS(BCryptDuplicateHash(state_->hash, &copy, nullptr, 0, 0))) {
        return false;
    }
    const bool done =
        BCRYPT_SUCCESS(BCryptFinishHash(copy, bytes.data(), static_cast<ULONG>(bytes.size()), 0));
    BCryptDestroyHash(copy);
    return done;
}
