/*
 * Turns one parsed JSON input event into simulator calls. dispatch reads eventType and branches on
 * it. Pointer events move to the point computed by position for the monitor index in
 * ACTIVE_MONITOR, and wheel deltas become notch counts. Key events go through key_event, which
 * sends input-method keys directly and other keys by name or by character. Each branch takes the
 * simulator lock only around its simulator calls, and unknown types and unusable keys are logged
 * and dropped.
 */
#include "input/input_dispatcher.h"

#include <cstdio>
#include <variant>

#include "base/active_monitor.h"
#include "base/log.h"

namespace kvn::input {
namespace {

// Records of this module go under the library's own target, with the "[input]" tag.
constexpr log::Target kInputLogTarget = log::Target::Lib;

// Formats without a prefix or padding, so 0x15 gives "15". Eight bytes hold the four digits a
// 16-bit value can need plus the terminator.
std::string upper_hex(std::uint16_t value) {
    char text[8] = {};
    std::snprintf(text, sizeof(text), "%X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::optional<double> read_number(const boost::json::object& event, std::string_view name) {
    const auto* field = event.if_contains(name);
    if (!field) return std::nullopt;
    // Integers of either sign become doubles. Strings, booleans and null give nullopt, so "5" is
    // not read as a number.
    if (const auto* v = field->if_int64()) return static_cast<double>(*v);
    if (const auto* v = field->if_uint64()) return static_cast<double>(*v);
    if (const auto* v = field->if_double()) return *v;
    return std::nullopt;
}

std::string read_text(const boost::json::object& event, std::string_view name) {
    const auto* field = event.if_contains(name);
    if (!field || !field->is_string()) return {};
    return std::string(field->get_string());
}

MouseButton read_button(const boost::json::object& event) {
    const auto* field = event.if_contains("button");
    std::optional<std::uint64_t> number;
    if (field) {
        if (const auto* v = field->if_uint64()) number = *v;
        // A negative integer or a double leaves number empty, which falls through to Left.
        if (const auto* v = field->if_int64(); v && *v >= 0) number = static_cast<std::uint64_t>(*v);
    }
    if (number == 1u) return MouseButton::Middle;
    if (number == 2u) return MouseButton::Right;
    return MouseButton::Left;
}

PixelPoint InputDispatcher::position(const boost::json::object& event, std::uint32_t active) const {
    capture::DesktopRect monitor = kFallbackMonitor;
    // An empty or unavailable list keeps kFallbackMonitor, and an index past the end picks the
    // first display.
    if (auto rects = simulator_.display_rects(); rects && !rects->empty()) {
        monitor = active < rects->size() ? (*rects)[active] : rects->front();
    }
    const PixelPoint local = event_position(read_number(event, "nx"), read_number(event, "ny"), read_number(event, "x"),
                                            read_number(event, "y"), monitor);
    return to_desktop(monitor, local);
}

void InputDispatcher::dispatch(const boost::json::value& value) const {
    static const boost::json::object kEmpty;
    // A non-object value reads as an empty object, so its type is empty and it ends in the
    // unknown-type branch.
    const boost::json::object& event = value.is_object() ? value.get_object() : kEmpty;
    const std::string type = read_text(event, "eventType");

    if (type == "mousemove") {
        auto held = simulator_.lock();
        // The position, including the display query, is computed while the lock is held.
        simulator_.move_to(position(event, ACTIVE_MONITOR.load()));
    } else if (type == "mousedown") {
        auto held = simulator_.lock();
        simulator_.move_to(position(event, ACTIVE_MONITOR.load()));
        simulator_.button(read_button(event), KeyDirection::Press);
    } else if (type == "mouseup") {
        auto held = simulator_.lock();
        // A release does not move the pointer; it acts wherever the last move left it.
        simulator_.button(read_button(event), KeyDirection::Release);
    } else if (type == "wheel") {
        // Notches are computed before the lock is taken, and an axis with zero notches sends
        // nothing.
        const std::int32_t vertical = wheel_notches(read_number(event, "deltaY"));
        const std::int32_t horizontal = wheel_notches(read_number(event, "deltaX"));
        auto held = simulator_.lock();
        if (vertical != 0) simulator_.scroll(ScrollAxis::Vertical, vertical);
        if (horizontal != 0) simulator_.scroll(ScrollAxis::Horizontal, horizontal);
    } else if (type == "keydown") {
        key_event(event, KeyDirection::Press);
    } else if (type == "keyup") {
        key_event(event, KeyDirection::Release);
    } else {
        log::get(kInputLogTarget)->trace("[input] unknown event type: {}", type);
    }
}

void InputDispatcher::key_event(const boost::json::object& event, KeyDirection direction) const {
    const std::string key = read_text(event, "key");
    const char* state = direction == KeyDirection::Press ? "down" : "up";
    // Input-method keys are checked before the key table, so HangulMode never reaches key_target.
    if (auto ime = ime_key(key, read_text(event, "code"))) {
        // Sent directly, without the simulator lock.
        const std::string vk = upper_hex(ime_virtual_key(*ime));
        const unsigned accepted = simulator_.send_ime_key(*ime, direction);
        auto logger = log::get(kInputLogTarget);
        // Any count other than 1 is logged as a warning together with the count.
        if (accepted == 1) {
            logger->debug("[input] sent VK 0x{} {}", vk, state);
        } else {
            logger->warn("[input] SendInput VK 0x{} returned {}", vk, accepted);
        }
        return;
    }
    const KeyTarget target = key_target(key);
    // Empty values and multi-character names the table lacks end here without touching the
    // simulator.
    if (std::holds_alternative<std::monostate>(target)) {
        log::get(kInputLogTarget)->debug("[input] no key for \"{}\" ({})", key, state);
        return;
    }
    auto held = simulator_.lock();
    if (const auto* named = std::get_if<NamedKey>(&target)) {
        simulator_.key(*named, direction);
    } else {
        simulator_.character(std::get<char32_t>(target), direction);
    }
}

}  // namespace kvn::input
