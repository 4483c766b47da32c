/*
 * Maps a request target onto a regular file below a web root, and picks a content type for it. The
 * path is cut at the query, percent-decoded and split into segments. A ".." segment is refused,
 * whether it was written out or encoded, and empty and "." segments are dropped. The rebuilt
 * relative path is joined to the canonical root and resolved through symbolic links; the result
 * must stay inside the root and be a regular file. mime_type looks up the lowercased extension in
 * a fixed table.
 */
#include "signaling/static_files.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kvn::signaling {
namespace {

// Returns -1 for a character that is not a hex digit, which percent_decode treats as a broken
// escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compares whole path components rather than characters: "/srv/web" does not contain
// "/srv/website", although it is a string prefix of it.
bool inside(const std::filesystem::path& root, const std::filesystem::path& candidate) {
    auto r = root.begin();
    auto c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (c == candidate.end() || *r != *c) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two characters after '%': "%4" at the end of the text fails.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // For example "%2e" decodes to '.', so "/%2e%2e/x" yields a ".." segment that the
            // caller refuses.
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // A NUL is refused, whether it was literal or decoded.
        if (c == '\0') return std::nullopt;
        out += c;
    }
    return out;
}

std::optional<std::filesystem::path> resolve_static_file(const std::filesystem::path& root, std::string_view target) {
    if (root.empty()) return std::nullopt;
    // The query and fragment are cut off before decoding, so an encoded "%3F" stays part of the
    // path.
    const auto query = target.find_first_of("?#");
    std::string_view raw_path = target.substr(0, query);
    if (!raw_path.starts_with('/')) return std::nullopt;
    auto decoded = percent_decode(raw_path);
    if (!decoded) return std::nullopt;
    std::string path = std::move(*decoded);
    // A backslash is refused so it can never act as a separator where the platform treats it as
    // one.
    if (path.find('\\') != std::string::npos) return std::nullopt;
    if (path.ends_with('/')) path += "index.html";

    std::filesystem::path relative;
    // The scan starts after the leading '/'. For "/a//./b" it yields "a", "", ".", "b", and the
    // relative path becomes "a/b". The last segment ends at the string's end, because the npos
    // result of find is clamped to the size.
    std::size_t start = 1;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view segment = std::string_view(path).substr(start, end - start);
        if (segment == "..") return std::nullopt;
        if (!segment.empty() && segment != ".") relative /= std::string(segment);
        start = end + 1;
    }
    // A target such as "/." names no file below the root.
    if (relative.empty()) return std::nullopt;

    std::error_code ec;
    const auto canonical_root = std::filesystem::canonical(root, ec);
    if (ec) return std::nullopt;
    // weakly_canonical follows symbolic links, so a link leading outside the root resolves to a
    // path that inside() rejects.
    const auto candidate = std::filesystem::weakly_canonical(canonical_root / relative, ec);
    if (ec || !inside(canonical_root, candidate)) return std::nullopt;
    // Directories and missing files are refused.
    if (!std::filesystem::is_regular_file(candidate, ec)) return std::nullopt;
    return candidate;
}

std::string_view mime_type(const std::filesystem::path& path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // The extension includes its dot, and "archive.tar.gz" yields ".gz". Lowercasing lets ".PNG"
    // match ".png"; an unknown extension falls through to application/octet-stream.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [ext, type] : kTypes) {
        if (ext == extension) return type;
    }
    return "application/octet-stream";
}

}  // namespace kvn::signaling
