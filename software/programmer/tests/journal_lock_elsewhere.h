// Another program holding a unit-ID journal's lock: taken when made, given up by release() or at
// the end of its scope.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/file_lock.h"
#include "platform/shared_file.h"
#include "result_checks.h"

// Opens the journal through a shared_file of its own and takes the lock on that handle, so code
// under test meets a lock it does not hold. If the opening or the locking fails, the test is
// marked as failed but goes on, with held() false and nothing to release.
class journal_lock_elsewhere {
public:
    explicit journal_lock_elsewhere(const std::string& journal_path) {
        result<std::unique_ptr<shared_file>, failure_reason> opened =
            shared_file::open(journal_path);
        EXPECT_TRUE(succeeded(opened));
        if (opened) {
            file_ = std::move(opened.value());
            held_ = value_of(lock_.take(file_->native(), {})) == lock_outcome::held;
            EXPECT_TRUE(held_) << "the lock of " << journal_path;
        }
    }
    journal_lock_elsewhere(const journal_lock_elsewhere&) = delete;
    journal_lock_elsewhere& operator=(const journal_lock_elsewhere&) = delete;
    ~journal_lock_elsewhere() { release(); }

    bool held() const { return held_; }
    void release() {
        // The flag makes a second call do nothing, so the destructor may follow an explicit
        // release().
        if (held_) {
            lock_.release(file_->native());
            held_ = false;
        }
    }

private:
    std::unique_ptr<shared_file> file_;
    file_lock lock_;
    bool held_ = false;
};
