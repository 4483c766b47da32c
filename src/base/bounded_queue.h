#pragma once
// A fixed-capacity queue between pipeline stages. The producer never blocks: a full queue discards
// the newest item. Closing wakes every waiter; a closed queue accepts nothing and drains what it holds.
// Thread: any thread may push, pop or close.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace kvn {

enum class PushResult { Queued, DroppedFull, Closed };

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

    PushResult push(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return PushResult::Closed;
            if (items_.size() >= capacity_) return PushResult::DroppedFull;
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
        return PushResult::Queued;
    }

    /// Waits at most `timeout` for an item; nullopt on timeout or when closed and empty.
    template <typename Rep, typename Period>
    std::optional<T> pop_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [this] { return closed_ || !items_.empty(); });
        return take_locked();
    }

    std::optional<T> try_pop() {
        std::lock_guard lock(mutex_);
        return take_locked();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    std::size_t capacity() const { return capacity_; }

private:
    std::optional<T> take_locked() {
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace kvn
