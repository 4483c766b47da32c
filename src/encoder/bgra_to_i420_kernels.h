#pragma once
// Internal seam between the shared conversion driver and the CPU-specific kernels, which live in
// bgra_to_i420_x86.cpp or bgra_to_i420_generic.cpp (chosen by CMake for the target processor).

#include <cstdint>
#include <span>

#include "encoder/bgra_to_i420.h"

namespace kvn::encoder::detail {

/// Converts one pair of rows: `width` pixels of `row0` and `row1` into two Y rows and one U and V row.
/// `width` is even and positive.
using RowPairFn = void (*)(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t width,
                           std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);

struct VectorKernel {
    ConversionKernel kind;
    RowPairFn row_pair;
};

/// The vector kernels this CPU can run, slowest first; empty where there are none.
std::span<const VectorKernel> cpu_vector_kernels();

/// The integer scalar form for pixels [first_x, width) of a row pair; vector kernels finish rows with it.
void row_pair_scalar(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t first_x,
                     std::uint32_t width, std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);

}  // namespace kvn::encoder::detail
