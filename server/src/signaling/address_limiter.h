#pragma once
// Counts open connections per remote IP address and refuses those beyond the limit.
// Thread: any thread; a slot gives its place back when destroyed, wherever that happens.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace kvn::signaling {

class AddressLimiter : public std::enable_shared_from_this<AddressLimiter> {
public:
    explicit AddressLimiter(std::uint32_t max_per_address) : max_per_address_(max_per_address) {}

    /// Held by a connection for its whole life; move-only.
    class Slot {
    public:
        Slot() = default;
        Slot(std::shared_ptr<AddressLimiter> owner, std::string address)
            : owner_(std::move(owner)), address_(std::move(address)) {}
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::move(other.owner_);
                address_ = std::move(other.address_);
            }
            return *this;
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { release(); }

        const std::string& address() const { return address_; }

    private:
        void release() {
            if (owner_) owner_->give_back(address_);
            owner_.reset();
        }
        std::shared_ptr<AddressLimiter> owner_;
        std::string address_;
    };

    /// A slot, or nullopt when `address` already holds the maximum.
    std::optional<Slot> acquire(const std::string& address) {
        std::lock_guard lock(mutex_);
        auto& count = counts_[address];
        if (count >= max_per_address_) return std::nullopt;
        ++count;
        return Slot(shared_from_this(), address);
    }

    std::uint32_t count(const std::string& address) const {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(address);
        return it == counts_.end() ? 0 : it->second;
    }

private:
    void give_back(const std::string& address) {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(address);
        if (it == counts_.end()) return;
        if (--it->second == 0) counts_.erase(it);
    }

    const std::uint32_t max_per_address_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::uint32_t> counts_;
};

}  // namespace kvn::signaling
