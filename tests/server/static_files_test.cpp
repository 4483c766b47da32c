/*
 * Checks the signal server's static-file helpers in isolation, with no server running:
 * percent_decode, resolve_static_file and mime_type. The resolver test builds a small tree in a
 * temporary directory. The tree has one symbolic link that leads out of the root and one that
 * stays inside it. Expected paths are built from the canonical root, so a temporary directory
 * reached through a link still compares equal.
 */
#include "signaling/static_files.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace {

using kvn::signaling::mime_type;
using kvn::signaling::percent_decode;
using kvn::signaling::resolve_static_file;

TEST(SignalStaticFiles, PercentDecoding) {
    EXPECT_EQ(percent_decode("/a%20b%2Fc"), "/a b/c");
    // A truncated escape, non-hex digits and an encoded NUL byte each make decoding fail rather
    // than pass through.
    EXPECT_FALSE(percent_decode("/a%2"));
    EXPECT_FALSE(percent_decode("/a%zz"));
    EXPECT_FALSE(percent_decode("/a%00b"));
}

TEST(SignalStaticFiles, ResolvesInsideTheRootOnly) {
    kvn::test::TempDir dir;
    const auto root = dir.path() / "root";
    std::filesystem::create_directories(root / "sub");
    std::ofstream(root / "index.html") << "i";
    std::ofstream(root / "sub" / "index.html") << "s";
    std::ofstream(root / "sub" / "a.css") << "a";
    std::ofstream(dir.path() / "outside.txt") << "o";
    std::filesystem::create_symlink(dir.path() / "outside.txt", root / "escape.txt");
    std::filesystem::create_symlink(root / "sub" / "a.css", root / "inner.css");
    // Resolved paths come back canonical, so every expectation is built from the canonical root,
    // not from the path as created.
    const auto canonical = std::filesystem::canonical(root);

    EXPECT_EQ(resolve_static_file(root, "/"), canonical / "index.html");
    EXPECT_EQ(resolve_static_file(root, "/sub/"), canonical / "sub" / "index.html");
    EXPECT_EQ(resolve_static_file(root, "/sub/a.css?x=1#f"), canonical / "sub" / "a.css");
    EXPECT_EQ(resolve_static_file(root, "/./sub//a.css"), canonical / "sub" / "a.css");
    // A link is accepted when its target stays under the root.
    EXPECT_EQ(resolve_static_file(root, "/inner.css"), canonical / "sub" / "a.css") << "links inside are fine";
    // Each of these is refused: climbing above the root, encoded dots, a link whose target is
    // outside, a directory named without a trailing slash, a missing file, a target not starting
    // with a slash, backslash separators and the empty string.
    for (const char* bad : {"/../outside.txt", "/sub/../../outside.txt", "/%2e%2e/outside.txt", "/escape.txt",
                            "/sub", "/missing", "relative", "/sub\\..\\..\\outside.txt", ""}) {
        EXPECT_FALSE(resolve_static_file(root, bad)) << bad;
    }
}

TEST(SignalStaticFiles, ContentTypes) {
    // The extension is matched without regard to case, and the directory part is ignored.
    EXPECT_EQ(mime_type("a/index.HTML"), "text/html; charset=utf-8");
    EXPECT_EQ(mime_type("manifest.webmanifest"), "application/manifest+json");
    // An unknown extension falls back to the generic binary type.
    EXPECT_EQ(mime_type("x.bin"), "application/octet-stream");
}

}  // namespace
