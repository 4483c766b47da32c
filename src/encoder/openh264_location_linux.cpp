/*
 * Linux answers for the library search: the file name, the system folders tried after the
 * application ones, and the executable's folder read from /proc.
 */
#include <system_error>

#include "encoder/openh264_location_platform.h"

namespace kvn::encoder::platform {

std::string_view library_file_name() { return "libopenh264.so.7"; }

std::vector<std::filesystem::path> system_library_dirs() {
    std::vector<std::filesystem::path> dirs;
    // The multiarch folders first: that is where Debian's libopenh264-7 installs the library.
    const std::string_view arch = KVN_LIBRARY_ARCHITECTURE;
    // An empty build-time architecture string skips the two multiarch folders.
    if (!arch.empty()) {
        dirs.push_back(std::filesystem::path("/usr/lib") / arch);
        dirs.push_back(std::filesystem::path("/lib") / arch);
    }
    for (const char* dir : {"/usr/local/lib", "/usr/lib64", "/usr/lib"}) dirs.emplace_back(dir);
    return dirs;
}

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A missing or unreadable link gives nullopt.
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace kvn::encoder::platform
