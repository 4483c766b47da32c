#pragma once
// The keyboard and mouse simulator: one per process, created on first use, implemented by each backend
// (XTest on X11, SendInput on Windows). Every operation reports whether the system took it; the dispatcher
// ignores the answer.
// Thread: any. Callers serialise simulator use with lock() for the duration of one event; send_ime_key is the
// one call made without it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/display.h"
#include "input/key_table.h"
#include "input/pointer_math.h"

namespace kvn::input {

enum class MouseButton { Left, Middle, Right };
enum class KeyDirection { Press, Release };
enum class ScrollAxis { Vertical, Horizontal };

class InputSimulator {
public:
    /// The process-wide simulator. It lives until the process ends (it is never destroyed, so no late
    /// event can meet a dead one).
    static InputSimulator& instance();

    /// The simulator lock: held by the dispatcher while it runs one event's simulator calls.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    /// Rectangles of the displays in enumeration order (capture/display.h), or nullopt when they cannot be listed.
    std::optional<std::vector<capture::DesktopRect>> display_rects();

    /// Absolute pointer move to a virtual-desktop pixel.
    bool move_to(PixelPoint desktop);
    bool button(MouseButton button, KeyDirection direction);
    /// `notches` > 0 scrolls down (vertical) or right (horizontal); one wheel input for all of them.
    bool scroll(ScrollAxis axis, std::int32_t notches);
    bool key(NamedKey key, KeyDirection direction);
    /// Presses or releases the key that produces `character`; a character the keyboard layout lacks is
    /// still typed.
    bool character(char32_t character, KeyDirection direction);

    /// Sends an input-method key straight to the system, bypassing the simulator lock. Returns how many
    /// inputs the system accepted (1 or 0).
    unsigned send_ime_key(ImeKey key, KeyDirection direction);

    struct Backend;  // defined by the platform file

    InputSimulator(const InputSimulator&) = delete;
    InputSimulator& operator=(const InputSimulator&) = delete;

private:
    InputSimulator();
    ~InputSimulator();

    std::mutex mutex_;
    std::unique_ptr<Backend> backend_;
};

}  // namespace kvn::input
