#pragma once
// A device ID: nine decimal digits on the wire, held as a number so registries stay small.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvn::signaling {

class DeviceId {
public:
    /// Exactly nine ASCII digits (leading zeros allowed); anything else is not an ID.
    static std::optional<DeviceId> parse(std::string_view text) {
        if (text.size() != 9) return std::nullopt;
        std::uint32_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        return DeviceId(value);
    }

    DeviceId() = default;

    std::uint32_t value() const { return value_; }

    /// The nine-digit wire form, zero-padded.
    std::string str() const {
        std::string text(9, '0');
        std::uint32_t rest = value_;
        for (int i = 8; i >= 0; --i) {
            text[static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        return text;
    }

    friend bool operator==(DeviceId a, DeviceId b) { return a.value_ == b.value_; }

private:
    explicit DeviceId(std::uint32_t value) : value_(value) {}
    std::uint32_t value_ = 0;
};

}  // namespace kvn::signaling
