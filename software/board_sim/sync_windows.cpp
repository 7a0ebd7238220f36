// The slim locks and condition variables of Windows behind the simulation's own types.
#include "sync.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <new>

namespace board_sim {

namespace {

// The header reserves one pointer's worth of bytes for each object, so a system type of another
// size must stop the build.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

// The array is declared as bytes, so std::launder is needed to reach the lock that the constructor
// built in it.
SRWLOCK* slim(std::byte* storage) {
    return std::launder(reinterpret_cast<SRWLOCK*>(storage));
}

CONDITION_VARIABLE* variable(std::byte* storage) {
    return std::launder(reinterpret_cast<CONDITION_VARIABLE*>(storage));
}

}  // namespace

Mutex::Mutex() {
    InitializeSRWLock(new (lock_) SRWLOCK);
}

void Mutex::lock() {
    AcquireSRWLockExclusive(slim(lock_));
}

bool Mutex::try_lock() {
    return TryAcquireSRWLockExclusive(slim(lock_)) != 0;
}

void Mutex::unlock() {
    ReleaseSRWLockExclusive(slim(lock_));
}

CondVar::CondVar() {
    InitializeConditionVariable(new (variable_) CONDITION_VARIABLE);
}

void CondVar::notify_one() {
    WakeConditionVariable(variable(variable_));
}

void CondVar::notify_all() {
    WakeAllConditionVariable(variable(variable_));
}

void CondVar::wait(std::unique_lock<Mutex>& lock) {
    // Releases the mutex while asleep and holds it again on return, so `lock` must own it on
    // entry. It can also wake without a notification, so callers recheck their condition.
    SleepConditionVariableSRW(variable(variable_), slim(lock.mutex()->lock_), INFINITE, 0);
}

void CondVar::wait_until(std::unique_lock<Mutex>& lock, Clock::time_point deadline) {
    // Rounds up: 0.4 ms left sleeps 1 ms, where rounding down would make a waiting loop spin until
    // the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return;
    }
    // Never INFINITE, which is the largest count.
    constexpr std::chrono::milliseconds kLongest(INFINITE - 1);
    SleepConditionVariableSRW(variable(variable_), slim(lock.mutex()->lock_),
                              static_cast<DWORD>(std::min(left, kLongest).count()), 0);
}

}  // namespace board_sim
