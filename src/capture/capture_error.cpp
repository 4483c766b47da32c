#include "capture/capture_error.h"

namespace kvn::capture {

std::string_view kind_text(CaptureErrorKind kind) {
    switch (kind) {
        case CaptureErrorKind::LostAccess: return "access lost";
        case CaptureErrorKind::TimedOut: return "wait timed out";
        case CaptureErrorKind::InvalidCall: return "invalid call";
        case CaptureErrorKind::AccessDenied: return "access denied";
        case CaptureErrorKind::Unsupported: return "unsupported";
        case CaptureErrorKind::NotCurrentlyAvailable: return "not currently available";
        case CaptureErrorKind::SessionDisconnected: return "session disconnected";
        case CaptureErrorKind::Other: break;
    }
    return "other";
}

std::string CaptureError::message() const {
    std::string text(kind_text(kind));
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    return text;
}

}  // namespace kvn::capture
