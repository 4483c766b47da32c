// Processors without vector kernels use the scalar integer form only.

#include "encoder/bgra_to_i420_kernels.h"

namespace kvn::encoder::detail {

std::span<const VectorKernel> cpu_vector_kernels() { return {}; }

}  // namespace kvn::encoder::detail
