#pragma once
// Keysyms of the keys the dispatcher presses on X11.

#include <X11/X.h>

#include "input/key_table.h"

namespace kvn::input::x11 {

KeySym named_keysym(NamedKey key);
/// "HangulMode" → Hangul, "HanjaMode" → Hangul_Hanja.
KeySym ime_keysym(ImeKey key);
/// The keysym of a Unicode character: Latin-1 characters are their own keysym, others 0x01000000 + code point.
KeySym character_keysym(char32_t character);

}  // namespace kvn::input::x11
