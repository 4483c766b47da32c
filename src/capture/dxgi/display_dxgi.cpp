// DXGI backend of the display enumeration: the outputs of the graphics adapters, walked in the order of
// capture/adapter_walk.h.

#include <dxgi1_2.h>
#include <wrl/client.h>

#include <optional>

#include "capture/adapter_walk.h"
#include "capture/display.h"
#include "capture/dxgi/dxgi_error.h"
#include "capture/dxgi/native_output_dxgi.h"

namespace kvn::capture {

using Microsoft::WRL::ComPtr;

CaptureResult<std::vector<Display>> Display::all() {
    ComPtr<IDXGIFactory1> factory;
    const HRESULT created = CreateDXGIFactory1(IID_PPV_ARGS(&factory));
    if (FAILED(created)) return dxgi::error_of(created, "CreateDXGIFactory1");

    auto enum_adapter = [&factory](std::uint32_t index) -> std::optional<ComPtr<IDXGIAdapter1>> {
        ComPtr<IDXGIAdapter1> adapter;
        if (FAILED(factory->EnumAdapters1(index, &adapter))) return std::nullopt;
        return adapter;
    };
    auto enum_output = [](ComPtr<IDXGIAdapter1>& adapter, std::uint32_t index) -> std::optional<Display> {
        ComPtr<IDXGIOutput> output;
        if (FAILED(adapter->EnumOutputs(index, &output))) return std::nullopt;
        DXGI_OUTPUT_DESC description{};
        output->GetDesc(&description);
        ComPtr<IDXGIOutput1> output1;
        if (FAILED(output.As(&output1))) return std::nullopt;  // no duplication on this output: adapter done
        const RECT& r = description.DesktopCoordinates;
        auto* native = new NativeOutput{description, std::move(output1), adapter};
        return Display(DesktopRect{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top),
                                   static_cast<std::int32_t>(r.right), static_cast<std::int32_t>(r.bottom)},
                       native, [](NativeOutput* n) { delete n; });
    };
    return walk_adapters<Display>(enum_adapter, enum_output);
}

}  // namespace kvn::capture
