#pragma once
// Index of the monitor whose picture the viewer currently sees. Written by monitor switches and the
// capture pump, read by the input injector to map pointer fractions onto that monitor. A single word
// with no ordering requirement: a reader may see an index one switch late.

#include <atomic>
#include <cstdint>

namespace kvn {
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): process-wide by design
inline std::atomic<std::uint32_t> ACTIVE_MONITOR{0};
}  // namespace kvn
