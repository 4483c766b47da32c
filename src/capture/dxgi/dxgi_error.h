#pragma once
// Maps DXGI and Direct3D result codes onto the capture error kinds.

#include <windows.h>

#include <string>

#include "capture/capture_error.h"

namespace kvn::capture::dxgi {

CaptureErrorKind kind_of(HRESULT result);

/// The error of a failed call: its kind, and "{what} failed (HRESULT 0x887A0026)" as the detail.
CaptureError error_of(HRESULT result, const char* what);

}  // namespace kvn::capture::dxgi
