#pragma once
// Applies one remote InputEvent (a parsed JSON object: eventType, nx, ny, x, y, button, deltaX, deltaY, key,
// code) to this machine's desktop. Pointer fractions are taken of the monitor the viewer sees
// (kvn::ACTIVE_MONITOR) and placed on that monitor. Never fails towards its caller: unusable events and
// refused inputs are dropped.
// Thread: any; simulator use is serialised by the simulator lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "input/input_simulator.h"

namespace kvn::input {

/// A number field: any JSON number as a double; absent or another type: nullopt.
std::optional<double> read_number(const boost::json::object& event, std::string_view name);
/// A text field: the text, or empty when absent or not text.
std::string read_text(const boost::json::object& event, std::string_view name);
/// `button` as an unsigned integer: 1 middle, 2 right; anything else (negative, fractional, absent): left.
MouseButton read_button(const boost::json::object& event);

class InputDispatcher {
public:
    /// Uses the process-wide simulator.
    InputDispatcher() : simulator_(InputSimulator::instance()) {}
    explicit InputDispatcher(InputSimulator& simulator) : simulator_(simulator) {}

    void dispatch(const boost::json::value& event) const;

    /// The virtual-desktop pixel a pointer event moves to, for the monitor index `active` among the listed
    /// displays (the first one when the index is past the list; 1920×1080 at the origin when none can be listed).
    PixelPoint position(const boost::json::object& event, std::uint32_t active) const;

private:
    void key_event(const boost::json::object& event, KeyDirection direction) const;

    InputSimulator& simulator_;
};

}  // namespace kvn::input
