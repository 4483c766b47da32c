#pragma once
// Browser key values to the keys the host presses. The two Korean input-method keys are recognised first
// (by key or by physical code) and sent directly; other names come from a fixed table; a value of exactly one
// character presses the key that produces that character. Names are compared exactly (case-sensitive).

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace kvn::input {

enum class ImeKey { Hangul, Hanja };

enum class NamedKey {
    Space, Return, Tab, Backspace, Escape, Delete, Home, End, PageUp, PageDown,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Control, Shift, Alt, Meta, CapsLock,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Insert, PrintScreen, ScrollLock, Pause, NumLock, ContextMenu,
};

/// "HangulMode" or code "Lang1" → Hangul; "HanjaMode" or code "Lang2" → Hanja; first match wins.
std::optional<ImeKey> ime_key(std::string_view key, std::string_view code);

/// Windows virtual key of an input-method key: 0x15 (Hangul/Kana), 0x19 (Hanja/Kanji).
std::uint16_t ime_virtual_key(ImeKey key);

/// What a key value presses: a named key, one character (a Unicode scalar value), or nothing for a value the
/// table does not know (empty, or a multi-character name such as "Unidentified", "Process" or "Dead").
using KeyTarget = std::variant<std::monostate, NamedKey, char32_t>;
KeyTarget key_target(std::string_view key);

/// The single Unicode scalar value that `text` (UTF-8) consists of, or nullopt.
std::optional<char32_t> single_code_point(std::string_view text);

/// Windows virtual key of a named key.
std::uint16_t windows_virtual_key(NamedKey key);

}  // namespace kvn::input
