// Windows backend of the input simulator: SendInput. Pointer moves are absolute on the virtual desktop, so a
// monitor that does not start at (0, 0) receives its own positions.

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "input/input_simulator.h"

namespace kvn::input {
namespace {

/// One wheel notch in SendInput's units.
constexpr int kWheelDataPerNotch = 120;

bool send(std::vector<INPUT>& inputs) {
    if (inputs.empty()) return true;
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    return sent == inputs.size();
}

INPUT mouse_input(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.mouseData = data;
    input.mi.dwFlags = flags;
    return input;
}

INPUT key_input(WORD virtual_key, WORD scan, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
}

/// Keys that sit in the extended block and must say so, or Windows takes them for the numeric pad.
bool is_extended(WORD virtual_key) {
    switch (virtual_key) {
        case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
        case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_LWIN: case VK_APPS:
        case VK_SNAPSHOT: case VK_NUMLOCK:
            return true;
        default:
            return false;
    }
}

bool send_virtual_key(WORD virtual_key, KeyDirection direction) {
    DWORD flags = direction == KeyDirection::Release ? KEYEVENTF_KEYUP : 0;
    if (is_extended(virtual_key)) flags |= KEYEVENTF_EXTENDEDKEY;
    const auto scan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    std::vector<INPUT> inputs{key_input(virtual_key, scan, flags)};
    return send(inputs);
}

/// 0..65535 across the virtual desktop, rounded to the nearest step.
LONG normalise(std::int32_t value, int origin, int extent) {
    if (extent <= 1) return 0;
    const double scaled = static_cast<double>(value - origin) * 65535.0 / static_cast<double>(extent - 1);
    return static_cast<LONG>(std::lround(scaled));
}

}  // namespace

struct InputSimulator::Backend {};

InputSimulator& InputSimulator::instance() {
    // Never destroyed: events may still arrive from other threads while the process ends.
    static InputSimulator* simulator = new InputSimulator();
    return *simulator;
}

InputSimulator::InputSimulator() : backend_(std::make_unique<Backend>()) {}
InputSimulator::~InputSimulator() = default;

std::optional<std::vector<capture::DesktopRect>> InputSimulator::display_rects() {
    auto displays = capture::Display::all();
    if (!displays) return std::nullopt;
    std::vector<capture::DesktopRect> rects;
    for (const auto& display : displays.value()) rects.push_back(display.rect());
    return rects;
}

bool InputSimulator::move_to(PixelPoint desktop) {
    // Measured at each move: the virtual desktop changes when monitors come and go.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    std::vector<INPUT> inputs{mouse_input(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
                                          normalise(desktop.x, left, width), normalise(desktop.y, top, height))};
    return send(inputs);
}

bool InputSimulator::button(MouseButton button, KeyDirection direction) {
    const bool press = direction == KeyDirection::Press;
    DWORD flags = 0;
    switch (button) {
        case MouseButton::Left: flags = press ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
        case MouseButton::Middle: flags = press ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP; break;
        case MouseButton::Right: flags = press ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
    }
    std::vector<INPUT> inputs{mouse_input(flags)};
    return send(inputs);
}

bool InputSimulator::scroll(ScrollAxis axis, std::int32_t notches) {
    if (notches == 0) return false;
    // Positive notches scroll down, which the wheel reports as a negative amount; right is positive.
    const int amount = axis == ScrollAxis::Vertical ? -kWheelDataPerNotch * notches : kWheelDataPerNotch * notches;
    const DWORD flags = axis == ScrollAxis::Vertical ? MOUSEEVENTF_WHEEL : MOUSEEVENTF_HWHEEL;
    std::vector<INPUT> inputs{mouse_input(flags, 0, 0, static_cast<DWORD>(amount))};
    return send(inputs);
}

bool InputSimulator::key(NamedKey key, KeyDirection direction) {
    return send_virtual_key(windows_virtual_key(key), direction);
}

bool InputSimulator::character(char32_t character, KeyDirection direction) {
    const DWORD up = direction == KeyDirection::Release ? KEYEVENTF_KEYUP : 0;
    if (character <= 0xFFFF) {
        const SHORT scan = VkKeyScanW(static_cast<WCHAR>(character));
        if (scan != -1) {
            // The layout's key for it; the modifiers the viewer holds decide the case, as on a real keyboard.
            return send_virtual_key(static_cast<WORD>(scan & 0xFF), direction);
        }
    }
    // Not on the layout: type the character itself (UTF-16, a surrogate pair beyond the basic plane).
    std::vector<INPUT> inputs;
    if (character > 0xFFFF) {
        const char32_t offset = character - 0x10000;
        inputs.push_back(key_input(0, static_cast<WORD>(0xD800 + (offset >> 10)), KEYEVENTF_UNICODE | up));
        inputs.push_back(key_input(0, static_cast<WORD>(0xDC00 + (offset & 0x3FF)), KEYEVENTF_UNICODE | up));
    } else {
        inputs.push_back(key_input(0, static_cast<WORD>(character), KEYEVENTF_UNICODE | up));
    }
    return send(inputs);
}

unsigned InputSimulator::send_ime_key(ImeKey key, KeyDirection direction) {
    const WORD virtual_key = ime_virtual_key(key);
    const auto scan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    INPUT input = key_input(virtual_key, scan, direction == KeyDirection::Release ? KEYEVENTF_KEYUP : 0);
    return SendInput(1, &input, sizeof(INPUT));
}

}  // namespace kvn::input
