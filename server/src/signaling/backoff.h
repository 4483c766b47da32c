#pragma once
// Exponential back-off for wrong unattended passwords, one table per key kind (target device,
// source address). A number of failures is free; after that every failure doubles the wait during
// which the key is blocked. A success clears the key. Not thread-safe: the owner serialises calls.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "signaling/limits.h"

namespace kvn::signaling {

struct BackoffPolicy {
    std::uint32_t free_failures = limits::kFreePasswordFailures;
    std::chrono::milliseconds base = limits::kBackoffBase;
    std::chrono::milliseconds max = limits::kBackoffMax;
    std::chrono::milliseconds forget_after = limits::kBackoffForget;
    std::size_t max_records = limits::kMaxBackoffRecords;
};

template <typename Key>
class PasswordBackoff {
public:
    using Clock = std::chrono::steady_clock;

    explicit PasswordBackoff(BackoffPolicy policy = {}) : policy_(policy) {}

    /// How long `key` stays blocked from `now`; nullopt when it is not blocked.
    std::optional<std::chrono::milliseconds> blocked_for(const Key& key, Clock::time_point now) const {
        auto it = records_.find(key);
        if (it == records_.end() || it->second.blocked_until <= now) return std::nullopt;
        return std::chrono::ceil<std::chrono::milliseconds>(it->second.blocked_until - now);
    }

    /// Counts one failure; returns the wait it imposes (zero while failures are still free).
    std::chrono::milliseconds record_failure(const Key& key, Clock::time_point now) {
        auto it = records_.find(key);
        if (it != records_.end() && now - it->second.last_failure >= policy_.forget_after) {
            records_.erase(it);
            it = records_.end();
        }
        if (it == records_.end()) {
            if (records_.size() >= policy_.max_records) evict(now);
            it = records_.emplace(key, Record{}).first;
        }
        Record& record = it->second;
        record.failures += 1;
        record.last_failure = now;
        const auto wait = wait_after(record.failures);
        record.blocked_until = now + wait;
        return wait;
    }

    void record_success(const Key& key) { records_.erase(key); }

    std::size_t size() const { return records_.size(); }

    /// The wait imposed by the n-th consecutive failure.
    std::chrono::milliseconds wait_after(std::uint32_t failures) const {
        if (failures <= policy_.free_failures) return std::chrono::milliseconds::zero();
        const std::uint32_t doublings = std::min<std::uint32_t>(failures - policy_.free_failures - 1, 30);
        const auto wait = policy_.base * (std::int64_t{1} << doublings);
        return std::min(wait, policy_.max);
    }

private:
    struct Record {
        std::uint32_t failures = 0;
        Clock::time_point last_failure{};
        Clock::time_point blocked_until{};
    };

    // Drops forgotten records; if none were, drops the one whose last failure is oldest.
    void evict(Clock::time_point now) {
        std::erase_if(records_, [&](const auto& entry) {
            return now - entry.second.last_failure >= policy_.forget_after;
        });
        if (records_.size() < policy_.max_records) return;
        auto oldest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
            return a.second.last_failure < b.second.last_failure;
        });
        if (oldest != records_.end()) records_.erase(oldest);
    }

    BackoffPolicy policy_;
    std::unordered_map<Key, Record> records_;
};

/// Token bucket for messages per second on one connection. Not thread-safe (the connection's strand).
class TokenBucket {
public:
    using Clock = std::chrono::steady_clock;

    TokenBucket(double rate_per_sec, double burst, Clock::time_point now)
        : rate_per_sec_(rate_per_sec), burst_(burst), tokens_(burst), last_(now) {}

    /// Takes one token; false when the bucket is empty.
    bool take(Clock::time_point now) {
        const std::chrono::duration<double> elapsed = now - last_;
        last_ = now;
        tokens_ = std::min(burst_, tokens_ + elapsed.count() * rate_per_sec_);
        if (tokens_ < 1.0) return false;
        tokens_ -= 1.0;
        return true;
    }

private:
    double rate_per_sec_;
    double burst_;
    double tokens_;
    Clock::time_point last_;
};

}  // namespace kvn::signaling
