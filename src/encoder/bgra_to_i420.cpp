#include "encoder/bgra_to_i420.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "encoder/bgra_to_i420_kernels.h"

// Why the integer form equals the float one exactly: every coefficient is k/256 and every input is a
// byte (a 2×2 sum for U and V is at most 1020, and a quarter of it a multiple of 1/4). So each product
// and each partial sum is a multiple of 1/256 (Y) or 1/1024 (U, V) with magnitude below 256, i.e. an
// integer below 2^18 times a power of two: float's 24-bit significand holds it exactly, in any order,
// fused or not. Hence Y·256 = 66R + 129G + 25B + 4096 and U·1024 = 112ΣB − 74ΣG − 38ΣR + 131072,
// V·1024 = 112ΣR − 94ΣG − 18ΣB + 131072 exactly. Y stays within 16..235.14 and U, V within
// 16.4..239.6, so the clamp never acts, and truncating a positive value is a floor: an arithmetic shift.

namespace kvn::encoder {
namespace {

std::uint8_t clamp_truncate(float value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

// The definition, evaluated as written: single precision with fused multiply-add.
void row_pair_reference(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t width,
                        std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    auto luma = [](const std::uint8_t* px) {
        float y = 0.2578125f * static_cast<float>(px[2]);
        y = std::fma(0.50390625f, static_cast<float>(px[1]), y);
        y = std::fma(0.09765625f, static_cast<float>(px[0]), y);
        return clamp_truncate(y + 16.0f);
    };
    for (std::uint32_t x = 0; x < width; x += 2) {
        const std::uint8_t* a = row0 + std::size_t{x} * 4;
        const std::uint8_t* b = row1 + std::size_t{x} * 4;
        y0[x] = luma(a);
        y0[x + 1] = luma(a + 4);
        y1[x] = luma(b);
        y1[x + 1] = luma(b + 4);
        const int sum_b = a[0] + a[4] + b[0] + b[4];
        const int sum_g = a[1] + a[5] + b[1] + b[5];
        const int sum_r = a[2] + a[6] + b[2] + b[6];
        const float mean_b = static_cast<float>(sum_b) * 0.25f;
        const float mean_g = static_cast<float>(sum_g) * 0.25f;
        const float mean_r = static_cast<float>(sum_r) * 0.25f;
        float cb = -0.1484375f * mean_r;
        cb = std::fma(-0.2890625f, mean_g, cb);
        cb = std::fma(0.4375f, mean_b, cb);
        float cr = 0.4375f * mean_r;
        cr = std::fma(-0.3671875f, mean_g, cr);
        cr = std::fma(-0.0703125f, mean_b, cr);
        u[x / 2] = clamp_truncate(cb + 128.0f);
        v[x / 2] = clamp_truncate(cr + 128.0f);
    }
}

void row_pair_scalar_full(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t width,
                          std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    detail::row_pair_scalar(row0, row1, 0, width, y0, y1, u, v);
}

struct KernelTable {
    std::vector<ConversionKernel> supported;
    std::vector<detail::RowPairFn> functions;
};

const KernelTable& kernel_table() {
    static const KernelTable table = [] {
        KernelTable t;
        t.supported = {ConversionKernel::Reference, ConversionKernel::Scalar};
        t.functions = {row_pair_reference, row_pair_scalar_full};
        for (const detail::VectorKernel& kernel : detail::cpu_vector_kernels()) {
            t.supported.push_back(kernel.kind);
            t.functions.push_back(kernel.row_pair);
        }
        return t;
    }();
    return table;
}

detail::RowPairFn function_for(ConversionKernel kernel) {
    const KernelTable& table = kernel_table();
    for (std::size_t i = 0; i < table.supported.size(); ++i) {
        if (table.supported[i] == kernel) return table.functions[i];
    }
    return nullptr;
}

}  // namespace

namespace detail {

void row_pair_scalar(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t first_x,
                     std::uint32_t width, std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    auto luma = [](const std::uint8_t* px) {
        return static_cast<std::uint8_t>((66 * px[2] + 129 * px[1] + 25 * px[0] + 4096) >> 8);
    };
    for (std::uint32_t x = first_x; x < width; x += 2) {
        const std::uint8_t* a = row0 + std::size_t{x} * 4;
        const std::uint8_t* b = row1 + std::size_t{x} * 4;
        y0[x] = luma(a);
        y0[x + 1] = luma(a + 4);
        y1[x] = luma(b);
        y1[x + 1] = luma(b + 4);
        const int sum_b = a[0] + a[4] + b[0] + b[4];
        const int sum_g = a[1] + a[5] + b[1] + b[5];
        const int sum_r = a[2] + a[6] + b[2] + b[6];
        u[x / 2] = static_cast<std::uint8_t>((112 * sum_b - 74 * sum_g - 38 * sum_r + 131072) >> 10);
        v[x / 2] = static_cast<std::uint8_t>((112 * sum_r - 94 * sum_g - 18 * sum_b + 131072) >> 10);
    }
}

}  // namespace detail

std::string_view kernel_name(ConversionKernel kernel) {
    switch (kernel) {
        case ConversionKernel::Reference: return "reference";
        case ConversionKernel::Scalar: return "scalar";
        case ConversionKernel::Avx2: return "avx2";
        case ConversionKernel::Avx512: return "avx512";
    }
    return "unknown";
}

std::span<const ConversionKernel> supported_kernels() { return kernel_table().supported; }

ConversionKernel best_kernel() { return kernel_table().supported.back(); }

bool convert_bgra_to_i420(const BgraView& src, const I420Planes& dst) {
    return convert_bgra_to_i420(best_kernel(), src, dst);
}

bool convert_bgra_to_i420(ConversionKernel kernel, const BgraView& src, const I420Planes& dst) {
    if (src.data == nullptr || dst.y == nullptr || dst.u == nullptr || dst.v == nullptr) return false;
    if (src.width == 0 || src.height == 0 || src.width % 2 != 0 || src.height % 2 != 0) return false;
    if (src.stride_bytes < std::size_t{src.width} * 4) return false;
    const detail::RowPairFn row_pair = function_for(kernel);
    if (row_pair == nullptr) return false;

    const std::size_t y_stride = src.width;
    const std::size_t c_stride = src.width / 2;
    for (std::uint32_t row = 0; row < src.height; row += 2) {
        const std::uint8_t* row0 = src.data + std::size_t{row} * src.stride_bytes;
        std::uint8_t* y0 = dst.y + std::size_t{row} * y_stride;
        row_pair(row0, row0 + src.stride_bytes, src.width, y0, y0 + y_stride, dst.u + std::size_t{row / 2} * c_stride,
                 dst.v + std::size_t{row / 2} * c_stride);
    }
    return true;
}

}  // namespace kvn::encoder
