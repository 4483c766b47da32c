// The dispatcher against a real X server: events are injected through the process-wide simulator and
// observed as a client would see them, in a window of the test's own and with XQueryPointer.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "base/active_monitor.h"
#include "input/input_dispatcher.h"
#include "log_capture.h"
#include "xvfb_server.h"

// Last: Xlib defines macros (None, Bool, Status) that collide with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

// Together with 617, the screen size equals the combined extent of both monitors, and the test
// window covers all of it.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr auto kEventWait = 5s;  // bound for a loaded machine; events normally arrive within milliseconds

/// One private X server for the whole test process (the simulator connects once and stays connected), with
/// two monitors: "left" 800×720 at the origin and "right" 480×360 at (800, 200).
class XInputServer {
public:
    // The function-local static is built once, on first use, and lives until the process exits.
    // Every test therefore shares one server, one display connection and one window.
    static XInputServer& get() {
        static XInputServer server;
        return server;
    }
    // Holds the reason when the server or the monitor setup fails. display() then stays null, and
    // SetUp reports this text.
    const std::string& error() const { return error_; }
    ::Display* display() const { return display_.get(); }
    Window window() const { return window_; }

private:
    XInputServer() {
        server_ = kvn::testing::XvfbServer::start(kScreenWidth, kScreenHeight, &error_);
        if (!server_) return;
        server_->make_default();
        // In xrandr's width/mm x height/mm + x + y form, this defines monitor 0 as 800×720 at (0,
        // 0) and monitor 1 as 480×360 at (800, 200). The active monitor index in the tests refers
        // to this order.
        if (kvn::testing::run_with_display(server_->name(), "xrandr --setmonitor left 800/200x720/180+0+0 screen") != 0 ||
            kvn::testing::run_with_display(server_->name(), "xrandr --setmonitor right 480/120x360/90+800+200 none") != 0) {
            error_ = "xrandr --setmonitor failed";
            return;
        }
        display_ = kvn::testing::open_display(server_->name());
        ::Display* dpy = display_.get();
        // A window over the whole screen that takes pointer and keyboard events, like an application would.
        XSetWindowAttributes attributes{};
        // override_redirect keeps any window manager from moving or decorating the window, so its
        // coordinates match root coordinates.
        attributes.override_redirect = True;
        // StructureNotifyMask is needed for the MapNotify wait below. Without pointer motion in
        // the mask, moves are observed only through XQueryPointer.
        attributes.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
        window_ = XCreateWindow(dpy, XDefaultRootWindow(dpy), 0, 0, kScreenWidth, kScreenHeight, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(dpy, window_);
        XEvent event;
        // Waits until the window is mapped, because setting input focus on an unviewable window
        // fails with BadMatch.
        do {
            XNextEvent(dpy, &event);
        } while (event.type != MapNotify);
        // Keyboard focus sends injected key events to this window.
        XSetInputFocus(dpy, window_, RevertToParent, CurrentTime);
        XSync(dpy, False);
    }

    std::string error_;
    std::unique_ptr<kvn::testing::XvfbServer> server_;
    kvn::testing::XDisplayPtr display_;
    Window window_ = 0;
};

// x_root and y_root are filled only for button events; key events leave them at 0.
struct Seen {
    int type;             // ButtonPress, ButtonRelease, KeyPress, KeyRelease
    unsigned detail;      // button number, or keycode
    KeySym keysym;        // for key events, as the client's own lookup gives it
    unsigned state;       // modifiers and buttons at the time
    int x_root, y_root;
};

class InputDispatcherX11 : public testing::Test {
protected:
    void SetUp() override {
        kvn::log::init({"", kvn::log::ColorStyle::Never});
        ASSERT_TRUE(server().display()) << server().error();
        // The active monitor is process-wide and tests change it, so every test starts from
        // monitor 0.
        kvn::ACTIVE_MONITOR.store(0);
        // Leftovers from an earlier test are dropped so they cannot be mistaken for this test's
        // events.
        drain();
    }

    static XInputServer& server() { return XInputServer::get(); }
    static ::Display* dpy() { return server().display(); }

    // A new InputDispatcher is built for each call, so no per-instance state carries from one
    // event to the next.
    static void dispatch(const char* json) { kvn::input::InputDispatcher().dispatch(boost::json::parse(json)); }

    /// Drops events already queued for the window.
    static void drain() {
        XSync(dpy(), False);
        while (XPending(dpy()) > 0) {
            XEvent event;
            XNextEvent(dpy(), &event);
            // Keeps this client's keymap current, so later XLookupString calls use the mapping in
            // force.
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
        }
    }

    /// Ends a batch: a left click at the current position, injected after the events under test. Events from
    /// one client reach the window in order, so everything before the click has been seen when it arrives.
    static void mark_end() {
        // Browser button 0 arrives as X Button1, which events_until_mark treats as the mark. Tests
        // therefore keep the left button out of the events they check.
        dispatch(R"({"eventType":"mousedown","button":0})");
        dispatch(R"({"eventType":"mouseup","button":0})");
    }

    /// The window's button and key events up to the end mark (excluded).
    static std::vector<Seen> events_until_mark() {
        std::vector<Seen> seen;
        const auto deadline = std::chrono::steady_clock::now() + kEventWait;
        while (std::chrono::steady_clock::now() < deadline) {
            // Waits up to 50 ms on the connection's socket rather than spinning, then checks the
            // queue again.
            if (XPending(dpy()) == 0) {
                pollfd waiting{XConnectionNumber(dpy()), POLLIN, 0};
                poll(&waiting, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(dpy(), &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            } else if (event.type == ButtonPress || event.type == ButtonRelease) {
                const auto& b = event.xbutton;
                // Button1 presses, including the mark's press, are skipped and never reported.
                if (b.button == Button1) {
                    if (event.type == ButtonRelease) return seen;  // the mark
                    continue;
                }
                seen.push_back({event.type, b.button, NoSymbol, b.state, b.x_root, b.y_root});
            } else if (event.type == KeyPress || event.type == KeyRelease) {
                char text[16];
                KeySym keysym = NoSymbol;
                // XLookupString applies the modifiers in the event state; with Shift held, the A
                // key yields XK_A.
                XLookupString(&event.xkey, text, sizeof(text), &keysym, nullptr);
                seen.push_back({event.type, event.xkey.keycode, keysym, event.xkey.state, 0, 0});
            }
        }
        // Reached only after kEventWait has passed without the mark's release.
        ADD_FAILURE() << "the end mark never arrived";
        return seen;
    }

    static std::pair<int, int> pointer() {
        Window root = 0;
        Window child = 0;
        int x = 0;
        int y = 0;
        int wx = 0;
        int wy = 0;
        unsigned mask = 0;
        // Only the root-relative position is used; the window and mask results are ignored.
        XQueryPointer(dpy(), XDefaultRootWindow(dpy()), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }

    /// Polls until the pointer is at `expected` (another client's request may be served a moment later).
    static std::pair<int, int> pointer_when(std::pair<int, int> expected) {
        const auto deadline = std::chrono::steady_clock::now() + kEventWait;
        auto at = pointer();
        // On timeout the last position read is returned, so the caller's assertion shows where the
        // pointer really is.
        while (at != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
            at = pointer();
        }
        return at;
    }

    static void warp(int x, int y) {
        // With no source window and the root as destination, XWarpPointer moves to absolute screen
        // coordinates.
        XWarpPointer(dpy(), None, XDefaultRootWindow(dpy()), 0, 0, 0, 0, x, y);
        XSync(dpy(), False);
    }

    static std::vector<KeySym> pressed_keysyms(const std::vector<Seen>& seen) {
        std::vector<KeySym> keysyms;
        for (const auto& s : seen) {
            if (s.type == KeyPress) keysyms.push_back(s.keysym);
        }
        return keysyms;
    }

    // Sends a keydown and then a keyup with the same key and code; code defaults to empty.
    static void key(const std::string& key, const std::string& code = "") {
        for (const char* type : {"keydown", "keyup"}) {
            boost::json::object event{{"eventType", type}, {"key", key}, {"code", code}};
            kvn::input::InputDispatcher().dispatch(event);
        }
    }
};

struct MoveCase {
    const char* label;
    std::uint32_t active_monitor;
    const char* event;
    std::pair<int, int> expected;
    friend void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.label; }
};

class PointerMoves : public InputDispatcherX11, public testing::WithParamInterface<MoveCase> {};

TEST_P(PointerMoves, LandOnTheActiveMonitor) {
    const auto& c = GetParam();
    // Starts from a point unlike every expected result, so a move that did nothing fails the test.
    warp(3, 7);
    ASSERT_EQ(pointer_when({3, 7}), std::make_pair(3, 7));
    kvn::ACTIVE_MONITOR.store(c.active_monitor);
    dispatch(c.event);
    EXPECT_EQ(pointer_when(c.expected), c.expected);
}

// Examples: normalised positions scale by the active monitor's size and add its origin. On monitor
// 1, 0.5 gives 800+240 and 200+180, which is (1040, 380). A value of 1 gives the last pixel, 799,
// not 800, so the pointer stays on the monitor. Out-of-range values clamp to the edges. Index 3,
// past the two monitors, falls back to the first. Pixel x and y are offsets from the monitor's
// origin.
INSTANTIATE_TEST_SUITE_P(
    Moves, PointerMoves,
    testing::Values(
        MoveCase{"CentreOfFirst", 0, R"({"eventType":"mousemove","nx":0.5,"ny":0.5})", {400, 360}},
        MoveCase{"CentreOfSecond", 1, R"({"eventType":"mousemove","nx":0.5,"ny":0.5})", {1040, 380}},
        MoveCase{"OriginOfSecond", 1, R"({"eventType":"mousemove","nx":0,"ny":0})", {800, 200}},
        MoveCase{"ClampedOnSecond", 1, R"({"eventType":"mousemove","nx":1.7,"ny":-0.2})", {1279, 200}},
        MoveCase{"RightEdgeOfFirstStaysOnIt", 0, R"({"eventType":"mousemove","nx":1,"ny":1})", {799, 719}},
        MoveCase{"IndexPastTheListUsesTheFirst", 3, R"({"eventType":"mousemove","nx":0.5,"ny":0.5})", {400, 360}},
        MoveCase{"MissingNyUsesPixels", 0, R"({"eventType":"mousemove","nx":0.5,"x":100,"y":50})", {100, 50}},
        MoveCase{"PixelsOnSecond", 1, R"({"eventType":"mousemove","x":10,"y":20})", {810, 220}},
        MoveCase{"NoPositionIsTheOrigin", 0, R"({"eventType":"mousemove"})", {0, 0}},
        MoveCase{"MouseDownMovesFirst", 1, R"({"eventType":"mousedown","button":0,"nx":0.25,"ny":0.5})", {920, 380}}),
    [](const testing::TestParamInfo<MoveCase>& param_info) { return std::string(param_info.param.label); });

// Browser button 2 arrives as X button 3 and browser button 1 as X button 2. The press lands at
// the centre of monitor 1.
TEST_F(InputDispatcherX11, ButtonsArriveAtTheWindowWhereThePointerIs) {
    kvn::ACTIVE_MONITOR.store(1);
    dispatch(R"({"eventType":"mousedown","button":2,"nx":0.5,"ny":0.5})");
    dispatch(R"({"eventType":"mouseup","button":2})");
    dispatch(R"({"eventType":"mousedown","button":1,"nx":0.5,"ny":0.5})");
    dispatch(R"({"eventType":"mouseup","button":1})");
    mark_end();
    const auto seen = events_until_mark();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].type, ButtonPress);
    EXPECT_EQ(seen[0].detail, 3u);
    EXPECT_EQ(std::make_pair(seen[0].x_root, seen[0].y_root), std::make_pair(1040, 380));
    EXPECT_EQ(seen[1].type, ButtonRelease);
    EXPECT_EQ(seen[1].detail, 3u);
    EXPECT_EQ(seen[2].detail, 2u);
    EXPECT_EQ(seen[3].detail, 2u);
}

// The value 2.0 is read as the left button, so the release is X Button1 and ends the batch itself.
// That is why no mark_end is sent.
TEST_F(InputDispatcherX11, AFractionalButtonReleasesTheLeftButton) {
    dispatch(R"({"eventType":"mousedown","button":0,"nx":0.5,"ny":0.5})");
    dispatch(R"({"eventType":"mouseup","button":2.0})");
    // The release of button 1 ends the batch by itself.
    const auto seen = events_until_mark();
    EXPECT_TRUE(seen.empty()) << "the fractional button must not release the right button";
}

struct WheelCase {
    const char* event;
    std::vector<unsigned> buttons;  // presses seen, in order
    friend void PrintTo(const WheelCase& c, std::ostream* os) { *os << c.event; }
};

class WheelButtons : public InputDispatcherX11, public testing::WithParamInterface<WheelCase> {};

// Only presses are compared; the releases that follow each press are ignored.
TEST_P(WheelButtons, ArriveAsWheelButtons) {
    dispatch(GetParam().event);
    mark_end();
    std::vector<unsigned> presses;
    for (const auto& s : events_until_mark()) {
        if (s.type == ButtonPress) presses.push_back(s.detail);
    }
    EXPECT_EQ(presses, GetParam().buttons);
}

// X buttons 4 and 5 scroll up and down, 6 and 7 left and right. The expectations: deltaY 100 gives
// three presses of 5, −1000 gives fifteen presses of 4, 19 gives none, and deltaX 80 gives two
// presses of 7. With both axes set, the vertical press comes first.
INSTANTIATE_TEST_SUITE_P(Wheels, WheelButtons,
                         testing::Values(WheelCase{R"({"eventType":"wheel","deltaY":100})", {5, 5, 5}},
                                         WheelCase{R"({"eventType":"wheel","deltaY":-1000})", std::vector<unsigned>(15, 4)},
                                         WheelCase{R"({"eventType":"wheel","deltaY":19})", {}},
                                         WheelCase{R"({"eventType":"wheel","deltaX":80,"deltaY":0})", {7, 7}},
                                         WheelCase{R"({"eventType":"wheel","deltaX":-40,"deltaY":40})", {5, 6}}));

struct KeyCase {
    const char* key;
    const char* code;
    KeySym expected;
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.key << "/" << c.code; }
};

class KeysArrive : public InputDispatcherX11, public testing::WithParamInterface<KeyCase> {};

// The release must use the same keycode as the press, and the press's keysym is read as this
// client translates it.
TEST_P(KeysArrive, WithTheRightKeysym) {
    key(GetParam().key, GetParam().code);
    mark_end();
    const auto seen = events_until_mark();
    std::string listed;
    for (const auto& s : seen) listed += std::to_string(s.type) + ":" + std::to_string(s.detail) + ":" + std::to_string(s.keysym) + " ";
    ASSERT_EQ(seen.size(), 2u) << "one press and one release; seen " << listed;
    EXPECT_EQ(seen[0].type, KeyPress);
    EXPECT_EQ(seen[0].keysym, GetParam().expected);
    EXPECT_EQ(seen[1].type, KeyRelease);
    EXPECT_EQ(seen[1].detail, seen[0].detail) << "released the key it pressed";
}

// Characters outside Latin-1 arrive as Unicode keysyms, 0x01000000 plus the code point. The code
// Lang1 gives Hangul whatever the key value, as the x case shows.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeysArrive,
    testing::Values(KeyCase{"a", "KeyA", XK_a}, KeyCase{"A", "KeyA", XK_A}, KeyCase{" ", "Space", XK_space},
                    KeyCase{"Enter", "Enter", XK_Return}, KeyCase{"Tab", "Tab", XK_Tab},
                    KeyCase{"Backspace", "Backspace", XK_BackSpace}, KeyCase{"Escape", "Escape", XK_Escape},
                    KeyCase{"Delete", "Delete", XK_Delete}, KeyCase{"PageDown", "PageDown", XK_Next},
                    KeyCase{"ArrowLeft", "ArrowLeft", XK_Left}, KeyCase{"F5", "F5", XK_F5},
                    KeyCase{"Shift", "ShiftLeft", XK_Shift_L}, KeyCase{"Control", "ControlLeft", XK_Control_L},
                    KeyCase{"Meta", "MetaLeft", XK_Super_L}, KeyCase{"!", "Digit1", XK_exclam},
                    KeyCase{"é", "KeyE", XK_eacute}, KeyCase{"한", "KeyG", 0x100D55C},
                    KeyCase{"€", "KeyE", 0x10020AC}, KeyCase{"HangulMode", "Lang1", XK_Hangul},
                    KeyCase{"x", "Lang1", XK_Hangul}, KeyCase{"HanjaMode", "Lang2", XK_Hangul_Hanja}));

// Shift is released before the letter, and the letter's release must still use the keycode that
// went down.
TEST_F(InputDispatcherX11, ShiftedLettersUseTheLetterKeySoShortcutsWork) {
    dispatch(R"({"eventType":"keydown","key":"Shift","code":"ShiftLeft"})");
    dispatch(R"({"eventType":"keydown","key":"A","code":"KeyA"})");
    // Shift goes up before the letter: the letter's release must still be the key that went down.
    dispatch(R"({"eventType":"keyup","key":"Shift","code":"ShiftLeft"})");
    dispatch(R"({"eventType":"keyup","key":"A","code":"KeyA"})");
    mark_end();
    const auto seen = events_until_mark();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].type, KeyPress);
    EXPECT_EQ(seen[1].keysym, XK_A);
    // The keycode of lowercase a is the physical A key. Pressing it with Shift held gives XK_A,
    // which is what makes shortcuts work.
    EXPECT_EQ(seen[1].detail, XKeysymToKeycode(dpy(), XK_a)) << "the real A key, with Shift held";
    EXPECT_NE(seen[1].state & ShiftMask, 0u);
    EXPECT_EQ(seen[3].type, KeyRelease);
    EXPECT_EQ(seen[3].detail, seen[1].detail);
}

TEST_F(InputDispatcherX11, TypedTextArrivesCharacterForCharacter) {
    const std::u32string text = U"Hi, 세계! ü€ 😀";
    std::string utf8 = "Hi, 세계! ü€ 😀";
    // Split into characters as the browser sends them.
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The UTF-8 lead byte gives the character's length. For example, 세 starts with 0xEC and
        // takes three bytes, and the emoji starts with 0xF0 and takes four.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        keys.push_back(utf8.substr(i, length));
        i += length;
    }
    // Sent with an empty code, so only the key value identifies each character.
    for (const auto& k : keys) key(k);
    mark_end();
    std::u32string typed;
    for (KeySym keysym : pressed_keysyms(events_until_mark())) {
        // Unicode keysyms lose their 0x01000000 offset. Latin-1 keysyms such as H, the comma and ü
        // already equal their code points.
        typed.push_back(keysym >= 0x01000000 ? static_cast<char32_t>(keysym - 0x01000000) : static_cast<char32_t>(keysym));
    }
    EXPECT_EQ(typed, text);
}

// Input method keys are decided by their physical code. Lang1 with the key Process goes down and
// comes up as Hangul, and HanjaMode with an empty code gives Hangul_Hanja.
TEST_F(InputDispatcherX11, InputMethodKeysAreSentDirectlyAndLogged) {
    kvn::testing::LogCapture logs(kvn::log::Target::Lib);
    // The physical code decides whatever the key value says (an input method reports "Process").
    dispatch(R"({"eventType":"keydown","key":"Process","code":"Lang1"})");
    dispatch(R"({"eventType":"keyup","key":"a","code":"Lang1"})");
    dispatch(R"({"eventType":"keydown","key":"HanjaMode","code":""})");
    dispatch(R"({"eventType":"keyup","key":"HanjaMode","code":""})");
    // The log lines are checked right after dispatch returns, so the test expects them to be
    // written synchronously.
    EXPECT_TRUE(logs.contains("debug [input] sent VK 0x15 down"));
    EXPECT_TRUE(logs.contains("debug [input] sent VK 0x15 up"));
    EXPECT_TRUE(logs.contains("debug [input] sent VK 0x19 down"));
    EXPECT_TRUE(logs.contains("debug [input] sent VK 0x19 up"));
    mark_end();
    const auto seen = events_until_mark();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].type, KeyPress);
    EXPECT_EQ(seen[0].keysym, XK_Hangul);
    EXPECT_EQ(seen[1].type, KeyRelease);
    EXPECT_EQ(seen[1].keysym, XK_Hangul);
    EXPECT_EQ(seen[2].type, KeyPress);
    EXPECT_EQ(seen[2].keysym, XK_Hangul_Hanja);
    EXPECT_EQ(seen[3].type, KeyRelease);
}

TEST_F(InputDispatcherX11, UnknownEventsDoNothingButATraceLine) {
    kvn::testing::LogCapture logs(kvn::log::Target::Lib);
    warp(5, 5);
    ASSERT_EQ(pointer_when({5, 5}), std::make_pair(5, 5));
    // These four inputs must be ignored: an unknown type, a missing type, a JSON array, and a key
    // named Unidentified.
    dispatch(R"({"eventType":"drag","nx":0.5,"ny":0.5})");
    dispatch(R"({"nx":0.5,"ny":0.5})");
    dispatch(R"([1,2])");
    dispatch(R"({"eventType":"keydown","key":"Unidentified"})");
    // The server has seen those requests once this client's own round trip returns; a move would be visible.
    XSync(dpy(), False);
    std::this_thread::sleep_for(50ms);
    // After the sync and a short pause, an unchanged position shows that no move was injected.
    EXPECT_EQ(pointer(), std::make_pair(5, 5));
    mark_end();
    EXPECT_TRUE(events_until_mark().empty());
    EXPECT_TRUE(logs.contains("trace [input] unknown event type: drag"));
    // The empty type after the colon is expected from one of the inputs that carry no eventType.
    EXPECT_TRUE(logs.contains("trace [input] unknown event type: "));
}

}  // namespace
