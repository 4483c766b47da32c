/*
 * Finds the OpenH264 library once at start-up and keeps its path in a process-wide, mutex-guarded
 * cell that accepts one write. SearchContext::for_this_process gathers the folders to search, and
 * openh264_candidates turns them into an ordered list of full paths. locate_openh264 probes that
 * list, logging and registering the first entry that exists, or logging every candidate when none
 * does. Later readers only call get on the cell.
 */
#include "encoder/openh264_location.h"

#include <system_error>
#include <utility>

#include "base/log.h"
#include "encoder/openh264_location_platform.h"

namespace kvn::encoder {

bool OpenH264Location::set(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    // The first registered path wins: a second set, even with the same path, returns false and
    // changes nothing.
    if (path_) return false;
    path_ = std::move(path);
    return true;
}

std::optional<std::filesystem::path> OpenH264Location::get() const {
    std::lock_guard lock(mutex_);
    return path_;
}

OpenH264Location& openh264_location() {
    // A function-local static, so the cell is built on first call with thread-safe initialisation
    // and is shared by every caller.
    static OpenH264Location cell;
    return cell;
}

bool set_openh264_dll_path(std::filesystem::path path) { return openh264_location().set(std::move(path)); }

std::string_view openh264_file_name() { return platform::library_file_name(); }

SearchContext SearchContext::for_this_process(std::optional<std::filesystem::path> resource_dir) {
    SearchContext context;
    context.resource_dir = std::move(resource_dir);
    context.executable_dir = platform::executable_dir();
    std::error_code ec;
    context.current_dir = std::filesystem::current_path(ec);
    if (ec) context.current_dir.clear();
    context.system_library_dirs = platform::system_library_dirs();
    return context;
}

std::vector<std::optional<std::filesystem::path>> openh264_candidates(const SearchContext& context) {
    const std::filesystem::path file{std::string(platform::library_file_name())};
    std::vector<std::optional<std::filesystem::path>> candidates;
    if (context.resource_dir) {
        candidates.emplace_back(*context.resource_dir / "binaries" / file);
        candidates.emplace_back(*context.resource_dir / file);
    } else {
        // Placeholders keep positions fixed: slots 0 and 1 are the resource folder, slot 2 the
        // executable folder, slot 3 the working folder, then the system folders.
        candidates.emplace_back(std::nullopt);
        candidates.emplace_back(std::nullopt);
    }
    if (context.executable_dir) {
        candidates.emplace_back(*context.executable_dir / file);
    } else {
        candidates.emplace_back(std::nullopt);
    }
    // In a development checkout the build places the library (or a link to it) in binaries/.
    candidates.emplace_back(context.current_dir / "binaries" / file);
    for (const std::filesystem::path& dir : context.system_library_dirs) candidates.emplace_back(dir / file);
    return candidates;
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string quoted_path(const std::filesystem::path& path) {
    std::string out = "\"";
    // Each quote and backslash is preceded by a backslash, so C:\a"b becomes "C:\\a\"b".
    for (char c : path_text(path)) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::optional<std::filesystem::path> locate_openh264(const SearchContext& context, OpenH264Location& cell) {
    const auto logger = log::get(log::Target::Lib);
    const auto candidates = openh264_candidates(context);
    for (const auto& candidate : candidates) {
        if (!candidate) continue;
        std::error_code ec;
        // The error_code overloads report problems instead of throwing. An unreadable entry counts
        // as missing, and exists accepts any kind of entry, folders included.
        const auto status = std::filesystem::status(*candidate, ec);
        if (ec || !std::filesystem::exists(status)) continue;
        logger->info("[encoder] openh264 DLL found at {}", quoted_path(*candidate));
        // When the cell already holds a path, set keeps that path, yet the candidate found here is
        // still returned.
        cell.set(*candidate);
        return candidate;
    }
    std::string list = "[";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) list += ", ";
        // Absent slots are written as absent, so the failure record always shows the four
        // application entries before the system folders.
        list += candidates[i] ? quoted_path(*candidates[i]) : std::string("absent");
    }
    list += "]";
    logger->warn("[encoder] openh264 DLL not located — native host mode will fail until DLL is bundled at one of: {}",
                 list);
    return std::nullopt;
}

std::optional<std::filesystem::path> locate_openh264(const SearchContext& context) {
    return locate_openh264(context, openh264_location());
}

}  // namespace kvn::encoder
