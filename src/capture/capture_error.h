#pragma once
// Errors of the capture layer. The kinds follow the result codes that desktop duplication reports;
// the X11 backend maps its own failures onto the same kinds so callers handle one set.

#include <string>
#include <string_view>

#include "capture/result.h"

namespace kvn::capture {

enum class CaptureErrorKind {
    LostAccess,             // the duplication or X connection was lost
    TimedOut,               // nothing new within the wait (not an error for the capture loop)
    InvalidCall,            // a request the system refused as malformed (e.g. a rectangle off the screen)
    AccessDenied,           // the desktop cannot be read (secure desktop, permissions)
    Unsupported,            // a required facility is missing (extension, pixel format)
    NotCurrentlyAvailable,  // the resource exists but is busy or not reachable right now
    SessionDisconnected,    // the user session went away
    Other,
};

struct CaptureError {
    CaptureErrorKind kind = CaptureErrorKind::Other;
    std::string detail;  // what failed, for the person reading the log; may be empty

    /// "unsupported: the X server has no MIT-SHM extension", or the kind's text alone.
    std::string message() const;
};

std::string_view kind_text(CaptureErrorKind kind);

template <typename T>
using CaptureResult = Result<T, CaptureError>;

}  // namespace kvn::capture
