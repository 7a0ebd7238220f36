// SHA-256 through OpenSSL's digest interface.
#include "platform/sha256.h"

#include <openssl/evp.h>

// Keeps one running OpenSSL context that add feeds and digest reads through a copy. A failure in
// the constructor or in add sets a flag that is never cleared, after which add does nothing and
// digest returns false.
struct sha256_hash::state {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;
};

sha256_hash::sha256_hash() : state_(std::make_unique<state>()) {
    state_->context = EVP_MD_CTX_new();
    state_->failed = state_->context == nullptr ||
                     EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1;
}

sha256_hash::~sha256_hash() {
    EVP_MD_CTX_free(state_->context);
}

void sha256_hash::add(const uint8_t* bytes, size_t length) {
    if (state_->failed || length == 0) {
        return;
    }
    state_->failed = EVP_DigestUpdate(state_->context, bytes, length) != 1;
}

bool sha256_hash::digest(digest_bytes& bytes) {
    if (state_->failed) {
        return false;
    }
    // EVP_DigestFinal_ex ends the context it is given, so finishing a copy lets add go on with the
    // original.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned int length = 0;
    const bool done = copy != nullptr && EVP_MD_CTX_copy_ex(copy, state_->context) == 1 &&
                      EVP_DigestFinal_ex(copy, bytes.data(), &length) == 1 &&
                      length == bytes.size();
    EVP_MD_CTX_free(copy);
    return done;
}
