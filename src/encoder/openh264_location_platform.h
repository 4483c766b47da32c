#pragma once
// The platform half of the library search (openh264_location_linux.cpp / _win32.cpp).

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kvn::encoder::platform {

std::string_view library_file_name();

/// Folders searched after the four application candidates (none on Windows).
std::vector<std::filesystem::path> system_library_dirs();

/// The folder of the running executable, or nullopt when it cannot be determined.
std::optional<std::filesystem::path> executable_dir();

}  // namespace kvn::encoder::platform
