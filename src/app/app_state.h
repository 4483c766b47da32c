#pragma once
// The native state shared by every command for the life of the process.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kvn::app {

struct NativeHostSession;  // defined by the host session module

/// Holds zero or one native host session. The lock is held for one read or replace step only, never
/// across a network round trip. Thread: any.
class SessionSlot {
public:
    std::shared_ptr<NativeHostSession> get() const {
        std::lock_guard lock(mutex_);
        return session_;
    }
    /// Puts `next` in the slot and returns the session it replaced, so the caller releases it outside the lock.
    std::shared_ptr<NativeHostSession> replace(std::shared_ptr<NativeHostSession> next) {
        std::lock_guard lock(mutex_);
        session_.swap(next);
        return next;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<NativeHostSession> session_;
};

struct AppState {
    /// Monitor the native host session captures; shared with every host session it starts.
    std::shared_ptr<std::atomic<std::uint32_t>> monitor_index = std::make_shared<std::atomic<std::uint32_t>>(0);
    SessionSlot session;
};

}  // namespace kvn::app
