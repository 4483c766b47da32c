#include "capture/dxgi/dxgi_error.h"

#include <dxgi.h>

#include <cstdio>

namespace kvn::capture::dxgi {

CaptureErrorKind kind_of(HRESULT result) {
    switch (result) {
        case DXGI_ERROR_ACCESS_LOST: return CaptureErrorKind::LostAccess;
        case DXGI_ERROR_WAIT_TIMEOUT: return CaptureErrorKind::TimedOut;
        case DXGI_ERROR_INVALID_CALL: return CaptureErrorKind::InvalidCall;
        case E_ACCESSDENIED: return CaptureErrorKind::AccessDenied;
        case DXGI_ERROR_UNSUPPORTED: return CaptureErrorKind::Unsupported;
        case DXGI_ERROR_NOT_CURRENTLY_AVAILABLE: return CaptureErrorKind::NotCurrentlyAvailable;
        case DXGI_ERROR_SESSION_DISCONNECTED: return CaptureErrorKind::SessionDisconnected;
        default: break;
    }
    return CaptureErrorKind::Other;
}

CaptureError error_of(HRESULT result, const char* what) {
    char code[16] = {};
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(result));
    return CaptureError{kind_of(result), std::string(what) + " failed (HRESULT " + code + ")"};
}

}  // namespace kvn::capture::dxgi
