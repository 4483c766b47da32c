#pragma once
// Where the OpenH264 library lives: a process-wide set-once cell, and the start-up search that fills it.
// The search runs once from the app's setup hook; every encoder created later reads the cell.
// Thread: the cell is safe from any thread (one write wins, reads are synchronised).

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn::encoder {

/// A cell that is set at most once and then holds the library's full path.
class OpenH264Location {
public:
    /// Registers `path` unless a path is registered already (the first call wins). Returns true when
    /// this call set it.
    bool set(std::filesystem::path path);
    std::optional<std::filesystem::path> get() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> path_;
};

/// The process-wide cell that H264Encoder::create reads.
OpenH264Location& openh264_location();

/// Registers the library location in the process-wide cell; a second call leaves the first path.
bool set_openh264_dll_path(std::filesystem::path path);

/// The library's file name on this platform: "openh264-2.4.0-win64.dll" on Windows, "libopenh264.so.7"
/// (what Debian's libopenh264-7 installs) on Linux.
std::string_view openh264_file_name();

/// What the search needs to know about the running application.
struct SearchContext {
    std::optional<std::filesystem::path> resource_dir;    // absent when it cannot be resolved
    std::optional<std::filesystem::path> executable_dir;  // absent when it cannot be determined
    std::filesystem::path current_dir;                    // the working directory; empty means relative
    std::vector<std::filesystem::path> system_library_dirs;  // searched last (Linux); none on Windows

    /// Fills executable_dir, current_dir and the platform's system library folders from the running
    /// process; the resource folder comes from the window shell, which alone knows it.
    static SearchContext for_this_process(std::optional<std::filesystem::path> resource_dir);
};

/// The places searched, in order: resource_dir/binaries/<file>, resource_dir/<file>,
/// executable_dir/<file>, current_dir/binaries/<file> (each absent when its folder is), then <file> in
/// each of the system library folders.
std::vector<std::optional<std::filesystem::path>> openh264_candidates(const SearchContext& context);

/// The setup hook: takes the first candidate the file system reports an entry for, logs
/// "[encoder] openh264 DLL found at {path}" (info) and registers it in `cell`; when there is none,
/// logs the "not located" warning with every candidate and registers nothing. Records carry the
/// kavendel_lite_lib target. Returns the path found.
std::optional<std::filesystem::path> locate_openh264(const SearchContext& context, OpenH264Location& cell);

/// Same, registering in the process-wide cell; what the app's start-up calls.
std::optional<std::filesystem::path> locate_openh264(const SearchContext& context);

/// A path as UTF-8 in double quotes with `"` and `\` escaped, as the search records show it.
std::string quoted_path(const std::filesystem::path& path);

/// A path as UTF-8 text, unquoted.
std::string path_text(const std::filesystem::path& path);

}  // namespace kvn::encoder
