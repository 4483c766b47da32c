#pragma once
// Maps a request target onto a file below the web root, refusing anything that would leave it
// (dot-dot segments, encoded or not, and symbolic links pointing outside).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kvn::signaling {

/// Percent-decodes a URL path; nullopt for a broken escape or a decoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

/// The file to serve for `target` (path plus optional query), or nullopt when there is none or the
/// target is not acceptable. "/" and paths ending in "/" mean their index.html.
std::optional<std::filesystem::path> resolve_static_file(const std::filesystem::path& root, std::string_view target);

/// Content type by file extension.
std::string_view mime_type(const std::filesystem::path& path);

}  // namespace kvn::signaling
