/*
 * Checks the key table that turns browser keyboard events into keys to press. key_target maps a
 * key value to a named key, a single code point or nothing, and single_code_point decodes exactly
 * one UTF-8 code point. ime_key picks an input method key from either the key value or the
 * physical code, and ime_virtual_key and windows_virtual_key give fixed Windows virtual key
 * numbers. Each table is a value-parameterised suite, so every row runs and fails as its own test.
 */
#include "input/key_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using kvn::input::ImeKey;
using kvn::input::KeyTarget;
using kvn::input::NamedKey;

// One row for key_target: the key text as the browser reports it, and the KeyTarget expected. The
// rows show that a target holds a NamedKey, a char32_t code point, or std::monostate when no key
// is pressed.
struct TargetCase {
    const char* key;
    KeyTarget expected;
    // Printing the key in quotes lets a failing row for the space key or the empty key still be
    // told apart in the test output.
    friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << '"' << c.key << '"'; }
};

class KeyTargets : public testing::TestWithParam<TargetCase> {};

TEST_P(KeyTargets, MapsTheBrowserKeyValue) {
    EXPECT_EQ(kvn::input::key_target(GetParam().key), GetParam().expected);
}

// Aliases meet on one key: " " and "Space" both give Space, and "Enter" and "Return" both give
// Return. Any text that is exactly one code point becomes that code point with its case kept, so
// "a" and "A" differ, and this holds up to the four-byte emoji.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTargets,
    testing::Values(TargetCase{" ", NamedKey::Space}, TargetCase{"Space", NamedKey::Space},
                    TargetCase{"Enter", NamedKey::Return}, TargetCase{"Return", NamedKey::Return},
                    TargetCase{"Tab", NamedKey::Tab}, TargetCase{"Backspace", NamedKey::Backspace},
                    TargetCase{"Escape", NamedKey::Escape}, TargetCase{"Delete", NamedKey::Delete},
                    TargetCase{"Home", NamedKey::Home}, TargetCase{"End", NamedKey::End},
                    TargetCase{"PageUp", NamedKey::PageUp}, TargetCase{"PageDown", NamedKey::PageDown},
                    TargetCase{"ArrowUp", NamedKey::ArrowUp}, TargetCase{"ArrowDown", NamedKey::ArrowDown},
                    TargetCase{"ArrowLeft", NamedKey::ArrowLeft}, TargetCase{"ArrowRight", NamedKey::ArrowRight},
                    TargetCase{"Control", NamedKey::Control}, TargetCase{"Shift", NamedKey::Shift},
                    TargetCase{"Alt", NamedKey::Alt}, TargetCase{"Meta", NamedKey::Meta},
                    TargetCase{"CapsLock", NamedKey::CapsLock}, TargetCase{"F1", NamedKey::F1},
                    TargetCase{"F5", NamedKey::F5}, TargetCase{"F12", NamedKey::F12},
                    TargetCase{"Insert", NamedKey::Insert}, TargetCase{"a", U'a'}, TargetCase{"A", U'A'},
                    TargetCase{"1", U'1'}, TargetCase{"é", U'é'}, TargetCase{"한", U'한'},
                    TargetCase{"😀", U'\U0001F600'},
                    // Names compare exactly; unknown multi-character values and empty text press nothing.
                    TargetCase{"enter", std::monostate{}}, TargetCase{"F13", std::monostate{}},
                    TargetCase{"Unidentified", std::monostate{}}, TargetCase{"Process", std::monostate{}},
                    TargetCase{"Dead", std::monostate{}}, TargetCase{"", std::monostate{}},
                    TargetCase{"ab", std::monostate{}}));

// Every malformed sequence must give nullopt rather than a partial or wrong code point, while the
// well-formed three-byte sequence on the last line decodes to its code point.
TEST(SingleCodePoint, RefusesMalformedText) {
    EXPECT_EQ(kvn::input::single_code_point("\xC0\xAF"), std::nullopt);      // overlong "/"
    EXPECT_EQ(kvn::input::single_code_point("\xED\xA0\x80"), std::nullopt);  // a surrogate
    EXPECT_EQ(kvn::input::single_code_point("\xE2\x82"), std::nullopt);      // cut short
    EXPECT_EQ(kvn::input::single_code_point("\xFF"), std::nullopt);
    EXPECT_EQ(kvn::input::single_code_point("\xF4\x90\x80\x80"), std::nullopt);  // past U+10FFFF
    EXPECT_EQ(kvn::input::single_code_point("\xE2\x82\xAC"), U'€');
}

// One row for ime_key: the browser key value, the physical key code, and the input method key
// expected, or nullopt when neither field matches.
struct ImeCase {
    const char* key;
    const char* code;
    std::optional<ImeKey> expected;
    friend void PrintTo(const ImeCase& c, std::ostream* os) { *os << c.key << "/" << c.code; }
};

class ImeKeys : public testing::TestWithParam<ImeCase> {};

// The rows fix the order of checks. Key "HanjaMode" with code "Lang1" gives Hangul, so the Hangul
// tests run before the Hanja ones. A match on either the key or the code is enough, and key values
// compare with case, so "hangulmode" matches nothing.
TEST_P(ImeKeys, FirstMatchWins) {
    EXPECT_EQ(kvn::input::ime_key(GetParam().key, GetParam().code), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, ImeKeys,
                         testing::Values(ImeCase{"HangulMode", "", ImeKey::Hangul}, ImeCase{"a", "Lang1", ImeKey::Hangul},
                                         ImeCase{"HanjaMode", "", ImeKey::Hanja}, ImeCase{"x", "Lang2", ImeKey::Hanja},
                                         ImeCase{"HanjaMode", "Lang1", ImeKey::Hangul},
                                         ImeCase{"hangulmode", "", std::nullopt}, ImeCase{"a", "KeyA", std::nullopt}));

// Pins the two input method keys to their virtual key numbers, which must stay distinct.
TEST(VirtualKeys, InputMethodKeys) {
    EXPECT_EQ(kvn::input::ime_virtual_key(ImeKey::Hangul), 0x15);
    EXPECT_EQ(kvn::input::ime_virtual_key(ImeKey::Hanja), 0x19);
}

// One row for windows_virtual_key. PrintTo writes the number in hex so that a failing row shows
// the value in the same form as the table.
struct VkCase {
    NamedKey key;
    std::uint16_t vk;
    friend void PrintTo(const VkCase& c, std::ostream* os) { *os << "0x" << std::hex << c.vk; }
};

class WindowsVirtualKeys : public testing::TestWithParam<VkCase> {};

TEST_P(WindowsVirtualKeys, MatchTheTable) { EXPECT_EQ(kvn::input::windows_virtual_key(GetParam().key), GetParam().vk); }

// Only F1 and F12 are checked among the function keys; their values 0x70 and 0x7B lie eleven
// apart, as the keys do.
INSTANTIATE_TEST_SUITE_P(
    Keys, WindowsVirtualKeys,
    testing::Values(VkCase{NamedKey::Space, 0x20}, VkCase{NamedKey::Return, 0x0D}, VkCase{NamedKey::Tab, 0x09},
                    VkCase{NamedKey::Backspace, 0x08}, VkCase{NamedKey::Escape, 0x1B}, VkCase{NamedKey::Delete, 0x2E},
                    VkCase{NamedKey::Home, 0x24}, VkCase{NamedKey::End, 0x23}, VkCase{NamedKey::PageUp, 0x21},
                    VkCase{NamedKey::PageDown, 0x22}, VkCase{NamedKey::ArrowUp, 0x26}, VkCase{NamedKey::ArrowDown, 0x28},
                    VkCase{NamedKey::ArrowLeft, 0x25}, VkCase{NamedKey::ArrowRight, 0x27},
                    VkCase{NamedKey::Control, 0x11}, VkCase{NamedKey::Shift, 0x10}, VkCase{NamedKey::Alt, 0x12},
                    VkCase{NamedKey::Meta, 0x5B}, VkCase{NamedKey::CapsLock, 0x14}, VkCase{NamedKey::F1, 0x70},
                    VkCase{NamedKey::F12, 0x7B}));

}  // namespace
