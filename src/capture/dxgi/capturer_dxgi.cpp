// DXGI backend of the capturer: desktop duplication of one output with a Direct3D 11 device on its adapter.
// The picture is read either straight from system memory (when the duplication offers it) or through a
// CPU-readable staging copy.

#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include "capture/capturer.h"
#include "capture/dxgi/dxgi_error.h"
#include "capture/dxgi/native_output_dxgi.h"

namespace kvn::capture {
namespace {

using Microsoft::WRL::ComPtr;

/// The first acquisition waits this long for the initial desktop image, so a static desktop still yields
/// its first picture; later acquisitions never wait (the capture loop paces itself).
constexpr UINT kFirstFrameWaitMs = 500;

class DxgiCapturer final : public Capturer {
public:
    ~DxgiCapturer() override { release_frame(); }

    static CaptureResult<std::unique_ptr<Capturer>> create(Display display) {
        NativeOutput& native = display.native();
        auto capturer = std::unique_ptr<DxgiCapturer>(new DxgiCapturer());
        const HRESULT device = D3D11CreateDevice(native.adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                                 D3D11_SDK_VERSION, &capturer->device_, nullptr, &capturer->context_);
        if (FAILED(device)) {
            CaptureError error = dxgi::error_of(device, "D3D11CreateDevice");
            error.kind = CaptureErrorKind::Other;
            return error;
        }
        const HRESULT duplicated = native.output->DuplicateOutput(capturer->device_.Get(), &capturer->duplication_);
        if (FAILED(duplicated)) return dxgi::error_of(duplicated, "IDXGIOutput1::DuplicateOutput");
        DXGI_OUTDUPL_DESC description{};
        capturer->duplication_->GetDesc(&description);
        capturer->system_memory_ = description.DesktopImageInSystemMemory != FALSE;
        capturer->height_ = static_cast<UINT>(native.description.DesktopCoordinates.bottom -
                                              native.description.DesktopCoordinates.top);
        // The display's references go with `display` here. No acquisition is made and thrown away: the first
        // frame() call delivers the current desktop, so a viewer sees a static screen too.
        return std::unique_ptr<Capturer>(std::move(capturer));
    }

    CaptureResult<std::optional<FrameView>> frame() override {
        release_frame();
        DXGI_OUTDUPL_FRAME_INFO info{};
        ComPtr<IDXGIResource> resource;
        const UINT wait_ms = first_ ? kFirstFrameWaitMs : 0;
        const HRESULT acquired = duplication_->AcquireNextFrame(wait_ms, &info, &resource);
        if (acquired == DXGI_ERROR_WAIT_TIMEOUT) return std::optional<FrameView>{};
        if (FAILED(acquired)) return dxgi::error_of(acquired, "IDXGIOutputDuplication::AcquireNextFrame");
        frame_held_ = true;

        DXGI_MAPPED_RECT mapped{};
        if (system_memory_) {
            const HRESULT result = duplication_->MapDesktopSurface(&mapped);
            resource.Reset();
            if (FAILED(result)) return dxgi::error_of(result, "IDXGIOutputDuplication::MapDesktopSurface");
            surface_mapped_ = true;
        } else {
            ComPtr<ID3D11Texture2D> texture;
            HRESULT result = resource.As(&texture);
            if (FAILED(result)) return dxgi::error_of(result, "QueryInterface(ID3D11Texture2D)");
            D3D11_TEXTURE2D_DESC description{};
            texture->GetDesc(&description);
            description.Usage = D3D11_USAGE_STAGING;
            description.BindFlags = 0;
            description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            description.MiscFlags = 0;
            ComPtr<ID3D11Texture2D> staging;
            result = device_->CreateTexture2D(&description, nullptr, &staging);
            if (FAILED(result)) return dxgi::error_of(result, "ID3D11Device::CreateTexture2D");
            staging->SetEvictionPriority(DXGI_RESOURCE_PRIORITY_MAXIMUM);
            result = staging.As(&surface_);
            if (FAILED(result)) return dxgi::error_of(result, "QueryInterface(IDXGISurface)");
            context_->CopyResource(staging.Get(), texture.Get());
            result = surface_->Map(&mapped, DXGI_MAP_READ);
            if (FAILED(result)) return dxgi::error_of(result, "IDXGISurface::Map");  // surface kept until the next call
            surface_mapped_ = true;
        }
        first_ = false;
        const auto pitch = static_cast<std::uint32_t>(mapped.Pitch);
        return std::optional<FrameView>{
            FrameView{mapped.pBits, static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height_), pitch,
                      nullptr}};  // the duplication reuses the mapping: the engine copies
    }

private:
    DxgiCapturer() = default;

    /// Gives the previous picture back to the duplication; results are ignored.
    void release_frame() {
        if (system_memory_) {
            if (surface_mapped_) duplication_->UnMapDesktopSurface();
        } else if (surface_) {
            if (surface_mapped_) surface_->Unmap();
            surface_.Reset();
        }
        surface_mapped_ = false;
        if (frame_held_) duplication_->ReleaseFrame();
        frame_held_ = false;
    }

    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<IDXGIOutputDuplication> duplication_;
    ComPtr<IDXGISurface> surface_;
    bool system_memory_ = false;
    bool surface_mapped_ = false;
    bool frame_held_ = false;
    bool first_ = true;
    UINT height_ = 0;
};

}  // namespace

CaptureResult<std::unique_ptr<Capturer>> Capturer::create(Display display) {
    return DxgiCapturer::create(std::move(display));
}

}  // namespace kvn::capture
