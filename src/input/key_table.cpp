/*
 * Maps browser key values to what the host should press. ime_key picks out the two input-method
 * keys from either the key value or the physical code. key_target looks a value up in the fixed
 * name table, and otherwise accepts it only when it is exactly one valid UTF-8 character.
 * windows_virtual_key and ime_virtual_key give the Windows key numbers for those results.
 */
#include "input/key_table.h"

#include <array>
#include <utility>

namespace kvn::input {
namespace {

struct NameEntry {
    std::string_view name;
    NamedKey key;
};

// Searched linearly and case-sensitively. Both " " and "Space" map to Space, and both "Enter" and
// "Return" map to Return.
constexpr std::array kNames = {
    NameEntry{" ", NamedKey::Space},          NameEntry{"Space", NamedKey::Space},
    NameEntry{"Enter", NamedKey::Return},     NameEntry{"Return", NamedKey::Return},
    NameEntry{"Tab", NamedKey::Tab},          NameEntry{"Backspace", NamedKey::Backspace},
    NameEntry{"Escape", NamedKey::Escape},    NameEntry{"Delete", NamedKey::Delete},
    NameEntry{"Home", NamedKey::Home},        NameEntry{"End", NamedKey::End},
    NameEntry{"PageUp", NamedKey::PageUp},    NameEntry{"PageDown", NamedKey::PageDown},
    NameEntry{"ArrowUp", NamedKey::ArrowUp},  NameEntry{"ArrowDown", NamedKey::ArrowDown},
    NameEntry{"ArrowLeft", NamedKey::ArrowLeft}, NameEntry{"ArrowRight", NamedKey::ArrowRight},
    NameEntry{"Control", NamedKey::Control},  NameEntry{"Shift", NamedKey::Shift},
    NameEntry{"Alt", NamedKey::Alt},          NameEntry{"Meta", NamedKey::Meta},
    NameEntry{"CapsLock", NamedKey::CapsLock},
    NameEntry{"F1", NamedKey::F1},   NameEntry{"F2", NamedKey::F2},   NameEntry{"F3", NamedKey::F3},
    NameEntry{"F4", NamedKey::F4},   NameEntry{"F5", NamedKey::F5},   NameEntry{"F6", NamedKey::F6},
    NameEntry{"F7", NamedKey::F7},   NameEntry{"F8", NamedKey::F8},   NameEntry{"F9", NamedKey::F9},
    NameEntry{"F10", NamedKey::F10}, NameEntry{"F11", NamedKey::F11}, NameEntry{"F12", NamedKey::F12},
    // Common keys a browser names that would otherwise do nothing.
    NameEntry{"Insert", NamedKey::Insert},         NameEntry{"PrintScreen", NamedKey::PrintScreen},
    NameEntry{"ScrollLock", NamedKey::ScrollLock}, NameEntry{"Pause", NamedKey::Pause},
    NameEntry{"NumLock", NamedKey::NumLock},       NameEntry{"ContextMenu", NamedKey::ContextMenu},
};

}  // namespace

std::optional<ImeKey> ime_key(std::string_view key, std::string_view code) {
    // Checks run in order, key then code for Hangul, then the same for Hanja, so key "HanjaMode"
    // with code "Lang1" yields Hangul.
    if (key == "HangulMode") return ImeKey::Hangul;
    if (code == "Lang1") return ImeKey::Hangul;
    if (key == "HanjaMode") return ImeKey::Hanja;
    if (code == "Lang2") return ImeKey::Hanja;
    return std::nullopt;
}

// Any value other than Hangul gives 0x19.
std::uint16_t ime_virtual_key(ImeKey key) { return key == ImeKey::Hangul ? 0x15 : 0x19; }

std::optional<char32_t> single_code_point(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t value = 0;
    // The lead byte fixes the sequence length and supplies its payload bits. A stray continuation
    // byte, or a lead of 0xF8 or above, is rejected.
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    // The text must be exactly one sequence: "ab" has a lead length of 1 but a size of 2, so it is
    // rejected.
    if (text.size() != length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits. "é" is C3 A9, so 0x03 shifted left by six and ORed
        // with 0x29 gives 0xE9.
        value = (value << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    constexpr std::array<char32_t, 5> kMinimum = {0, 0, 0x80, 0x800, 0x10000};
    // kMinimum is indexed by length. C0 80 decodes to 0, which is below 0x80 for length 2, so it
    // is rejected as overlong.
    if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

KeyTarget key_target(std::string_view key) {
    // The table is tried first, so " " becomes NamedKey::Space rather than the character U+0020,
    // while "a" falls through to the character 'a'.
    for (const auto& entry : kNames) {
        if (entry.name == key) return entry.key;
    }
    if (auto character = single_code_point(key)) return *character;
    return std::monostate{};
}

std::uint16_t windows_virtual_key(NamedKey key) {
    switch (key) {
        case NamedKey::Space: return 0x20;
        case NamedKey::Return: return 0x0D;
        case NamedKey::Tab: return 0x09;
        case NamedKey::Backspace: return 0x08;
        case NamedKey::Escape: return 0x1B;
        case NamedKey::Delete: return 0x2E;
        case NamedKey::Home: return 0x24;
        case NamedKey::End: return 0x23;
        case NamedKey::PageUp: return 0x21;
        case NamedKey::PageDown: return 0x22;
        case NamedKey::ArrowUp: return 0x26;
        case NamedKey::ArrowDown: return 0x28;
        case NamedKey::ArrowLeft: return 0x25;
        case NamedKey::ArrowRight: return 0x27;
        case NamedKey::Control: return 0x11;
        case NamedKey::Shift: return 0x10;
        case NamedKey::Alt: return 0x12;
        case NamedKey::Meta: return 0x5B;
        case NamedKey::CapsLock: return 0x14;
        case NamedKey::F1: return 0x70;
        case NamedKey::F2: return 0x71;
        case NamedKey::F3: return 0x72;
        case NamedKey::F4: return 0x73;
        case NamedKey::F5: return 0x74;
        case NamedKey::F6: return 0x75;
        case NamedKey::F7: return 0x76;
        case NamedKey::F8: return 0x77;
        case NamedKey::F9: return 0x78;
        case NamedKey::F10: return 0x79;
        case NamedKey::F11: return 0x7A;
        case NamedKey::F12: return 0x7B;
        case NamedKey::Insert: return 0x2D;
        case NamedKey::PrintScreen: return 0x2C;
        case NamedKey::ScrollLock: return 0x91;
        case NamedKey::Pause: return 0x13;
        case NamedKey::NumLock: return 0x90;
        case NamedKey::ContextMenu: return 0x5D;
    }
    // Reached only for a value outside the enumerators, since every enumerator returns inside the
    // switch.
    return 0;
}

}  // namespace kvn::input
