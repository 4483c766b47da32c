#pragma once
// What an X11 Display carries: the X display it belongs to, so the capture thread can open its own connection.

#include <string>

namespace kvn::capture {

struct NativeOutput {
    std::string display_name;
};

}  // namespace kvn::capture
