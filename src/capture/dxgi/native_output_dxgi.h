#pragma once
// What a DXGI Display carries: the output's description and its duplication-capable interface, with the
// adapter the Direct3D device is created on. The references are released with the Display.

#include <dxgi1_2.h>
#include <wrl/client.h>

namespace kvn::capture {

struct NativeOutput {
    DXGI_OUTPUT_DESC description{};
    Microsoft::WRL::ComPtr<IDXGIOutput1> output;
    Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
};

}  // namespace kvn::capture
