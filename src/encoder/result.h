#pragma once
// The encoder module's result types: a value or an error message, never an exception across the
// module's boundary.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kvn::encoder {

struct Error {
    std::string message;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor): natural returns
    Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }

    /// The error's message; empty when the result holds a value.
    const std::string& error() const {
        static const std::string kNone;
        const Error* e = std::get_if<Error>(&state_);
        return e != nullptr ? e->message : kNone;
    }

private:
    std::variant<T, Error> state_;
};

/// Success or an error message, for operations without a value.
class [[nodiscard]] Status {
public:
    static Status success() { return Status(); }
    Status(Error error) : error_(std::move(error.message)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const {
        static const std::string kNone;
        return error_ ? *error_ : kNone;
    }

private:
    Status() = default;
    std::optional<std::string> error_;
};

}  // namespace kvn::encoder
