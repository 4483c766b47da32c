#pragma once
// BGRA → I420 with the BT.601 limited-range equations, bit-exact across every kernel:
//   Y = 0.2578125·R + 0.50390625·G + 0.09765625·B + 16                      (per pixel)
//   U = −0.1484375·R̄ − 0.2890625·Ḡ + 0.4375·B̄ + 128, V = 0.4375·R̄ − 0.3671875·Ḡ − 0.0703125·B̄ + 128
// where R̄, Ḡ, B̄ are the means of a 2×2 block; results are clamped to 0..255 and truncated.
// The reference kernel evaluates exactly that in float with fused multiply-add; the others use the
// integer form, which is equal for every input (see bgra_to_i420.cpp for why).
// Thread: all functions are reentrant; kernel selection is computed once and then read-only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kvn::encoder {

enum class ConversionKernel {
    Reference,  // float with fused multiply-add, the definition
    Scalar,     // integer form, one pixel at a time
    Avx2,       // integer form, 16 pixels of two rows per step
    Avx512,     // integer form, 32 pixels of two rows per step (AVX-512 BW + VNNI)
};

std::string_view kernel_name(ConversionKernel kernel);

/// Kernels this CPU can run, the fastest last.
std::span<const ConversionKernel> supported_kernels();

/// The fastest supported kernel; what convert_bgra_to_i420 without a kernel uses.
ConversionKernel best_kernel();

/// A BGRA picture: `height` rows of `stride_bytes` bytes, each starting with `width` pixels of
/// blue, green, red, alpha (alpha ignored). The stride may be any value ≥ width × 4.
struct BgraView {
    const std::uint8_t* data = nullptr;
    std::size_t stride_bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// Tightly packed I420 planes: Y of width × height bytes, U and V of (width / 2) × (height / 2).
struct I420Planes {
    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
};

/// Converts `src` into `dst`. Returns false, writing nothing, when the size is zero or odd, the stride
/// is below width × 4, or a pointer is null (the encoder checks these first; this is the hot path).
bool convert_bgra_to_i420(const BgraView& src, const I420Planes& dst);
bool convert_bgra_to_i420(ConversionKernel kernel, const BgraView& src, const I420Planes& dst);

}  // namespace kvn::encoder
