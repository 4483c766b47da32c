/*
 * Windows answers for the library search: a fixed file name, no system folders, and the
 * executable's folder taken from the module file name.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "encoder/openh264_location_platform.h"

namespace kvn::encoder::platform {

std::string_view library_file_name() { return "openh264-2.4.0-win64.dll"; }

std::vector<std::filesystem::path> system_library_dirs() { return {}; }

std::optional<std::filesystem::path> executable_dir() {
    // Long-path aware: grow the buffer until the name fits (32767 is the longest path Windows has).
    constexpr DWORD kMaxPathChars = 32768;
    std::wstring buffer(MAX_PATH, L'\0');
    while (buffer.size() <= kMaxPathChars) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A result equal to the buffer size means the name was truncated, so only a shorter length
        // is complete. Otherwise the buffer doubles: 260, 520, 1040 and so on.
        if (length < buffer.size()) {
            buffer.resize(length);
            const std::filesystem::path exe(buffer);
            if (!exe.has_parent_path()) return std::nullopt;
            return exe.parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::nullopt;
}

}  // namespace kvn::encoder::platform
