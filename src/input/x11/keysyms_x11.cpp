#include "input/x11/keysyms_x11.h"

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_KOREAN
#include <X11/keysymdef.h>

namespace kvn::input::x11 {

KeySym named_keysym(NamedKey key) {
    switch (key) {
        case NamedKey::Space: return XK_space;
        case NamedKey::Return: return XK_Return;
        case NamedKey::Tab: return XK_Tab;
        case NamedKey::Backspace: return XK_BackSpace;
        case NamedKey::Escape: return XK_Escape;
        case NamedKey::Delete: return XK_Delete;
        case NamedKey::Home: return XK_Home;
        case NamedKey::End: return XK_End;
        case NamedKey::PageUp: return XK_Prior;
        case NamedKey::PageDown: return XK_Next;
        case NamedKey::ArrowUp: return XK_Up;
        case NamedKey::ArrowDown: return XK_Down;
        case NamedKey::ArrowLeft: return XK_Left;
        case NamedKey::ArrowRight: return XK_Right;
        case NamedKey::Control: return XK_Control_L;
        case NamedKey::Shift: return XK_Shift_L;
        case NamedKey::Alt: return XK_Alt_L;
        case NamedKey::Meta: return XK_Super_L;
        case NamedKey::CapsLock: return XK_Caps_Lock;
        case NamedKey::F1: return XK_F1;
        case NamedKey::F2: return XK_F2;
        case NamedKey::F3: return XK_F3;
        case NamedKey::F4: return XK_F4;
        case NamedKey::F5: return XK_F5;
        case NamedKey::F6: return XK_F6;
        case NamedKey::F7: return XK_F7;
        case NamedKey::F8: return XK_F8;
        case NamedKey::F9: return XK_F9;
        case NamedKey::F10: return XK_F10;
        case NamedKey::F11: return XK_F11;
        case NamedKey::F12: return XK_F12;
        case NamedKey::Insert: return XK_Insert;
        case NamedKey::PrintScreen: return XK_Print;
        case NamedKey::ScrollLock: return XK_Scroll_Lock;
        case NamedKey::Pause: return XK_Pause;
        case NamedKey::NumLock: return XK_Num_Lock;
        case NamedKey::ContextMenu: return XK_Menu;
    }
    return NoSymbol;
}

KeySym ime_keysym(ImeKey key) { return key == ImeKey::Hangul ? XK_Hangul : XK_Hangul_Hanja; }

KeySym character_keysym(char32_t character) {
    if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) return character;
    return 0x01000000UL | character;
}

}  // namespace kvn::input::x11
