/*
 * Tests the first-wins path cell for the openh264 library and the search that fills it. The cell
 * is tried alone, under eight racing threads and as the process-wide instance. The search runs
 * over a parameterised set of temporary folder layouts built in five fixed places, and each case
 * names which place must win. Further tests check the info record for a find, the warning that
 * lists every candidate when nothing is found, that a dangling link is skipped, and how paths are
 * quoted.
 */
#include "encoder/openh264_location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "temp_dir.h"

namespace kvn::encoder {
namespace {

using test::LogCapture;
using test::TempDir;

TEST(OpenH264Location, FirstRegistrationWins) {
    OpenH264Location cell;
    // A new cell starts empty, and the first set() returns true.
    EXPECT_FALSE(cell.get().has_value());
    EXPECT_TRUE(cell.set("/opt/first/libopenh264.so.7"));
    // A second set() reports false and leaves the stored path unchanged.
    EXPECT_FALSE(cell.set("/opt/second/libopenh264.so.7"));
    EXPECT_EQ(cell.get(), std::filesystem::path("/opt/first/libopenh264.so.7"));
}

// Eight threads race on one cell. Which path wins is unspecified, so only the count of true
// returns and the presence of a value are checked.
TEST(OpenH264Location, ExactlyOneOfManyConcurrentRegistrationsWins) {
    OpenH264Location cell;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&cell, &winners, i] {
            if (cell.set("/lib/" + std::to_string(i))) ++winners;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_TRUE(cell.get().has_value());
}

TEST(OpenH264Location, ProcessWideCellKeepsTheFirstPath) {
    // The process-wide cell cannot be reset, so this test owns it: nothing else in this binary uses it.
    set_openh264_dll_path("/first/libopenh264.so.7");
    // The second registration is ignored, so get() still yields the first path.
    set_openh264_dll_path("/second/libopenh264.so.7");
    EXPECT_EQ(openh264_location().get(), std::filesystem::path("/first/libopenh264.so.7"));
}

TEST(OpenH264Location, FileNameIsTheOneDebianInstalls) { EXPECT_EQ(openh264_file_name(), "libopenh264.so.7"); }

TEST(OpenH264Location, ThisProcessContextNamesTheRunningExecutablesFolder) {
    const SearchContext context = SearchContext::for_this_process(std::nullopt);
    // The test binary's own folder must be found, checked by looking for the binary's file in it.
    ASSERT_TRUE(context.executable_dir.has_value());
    EXPECT_TRUE(std::filesystem::exists(*context.executable_dir / "encoder_location_test"));
    EXPECT_EQ(context.current_dir, std::filesystem::current_path());
    // The system folders include the one Debian's libopenh264-7 installs into.
    const std::filesystem::path debian_folder = std::filesystem::path(KVN_TEST_OPENH264_PATH).parent_path();
    EXPECT_NE(std::find(context.system_library_dirs.begin(), context.system_library_dirs.end(), debian_folder),
              context.system_library_dirs.end());
}

// A folder layout for the search: which of the five places (resource/binaries, resource, executable
// folder, working directory/binaries, one system folder) hold the file.
struct SearchCase {
    // Also serves as the printed case name and as the gtest suite suffix.
    const char* name;
    // When false, the resource folder stays unset, so places 0 and 1 are never looked at even if
    // they hold the file.
    bool resource_known;
    // When false, the executable folder stays unset, so place 2 is skipped.
    bool executable_known;
    std::vector<int> present;  // indices of places holding the file
    int expected;              // index found, -1 for none
    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

// gtest builds a fresh fixture for each case, so every layout gets its own empty TempDir.
class OpenH264Search : public testing::TestWithParam<SearchCase> {
protected:
    struct Layout {
        SearchContext context;
        std::vector<std::filesystem::path> places;
    };

    Layout layout(const SearchCase& c) const {
        Layout l;
        const auto resource = dir_.path() / "resources";
        const auto exe = dir_.path() / "bin";
        const auto cwd = dir_.path() / "checkout";
        const auto system = dir_.path() / "usr-lib";
        // The order here fixes the indices used by present and expected: 0 resource/binaries, 1
        // resource, 2 executable folder, 3 checkout/binaries, 4 system folder.
        l.places = {resource / "binaries" / "libopenh264.so.7", resource / "libopenh264.so.7", exe / "libopenh264.so.7",
                    cwd / "binaries" / "libopenh264.so.7", system / "libopenh264.so.7"};
        // Every folder is created even when its file is absent, so a miss can only come from the
        // missing file and never from a missing folder.
        for (const auto& p : l.places) std::filesystem::create_directories(p.parent_path());
        // write() joins its argument onto the temp root, hence the path relative to that root.
        for (int i : c.present) dir_.write(std::filesystem::relative(l.places[i], dir_.path()), "library");
        if (c.resource_known) l.context.resource_dir = resource;
        if (c.executable_known) l.context.executable_dir = exe;
        // The working and system folders are always set, so places 3 and 4 can always be reached.
        l.context.current_dir = cwd;
        l.context.system_library_dirs = {system};
        return l;
    }

    TempDir dir_;
};

TEST_P(OpenH264Search, TakesTheFirstPlaceThatHoldsTheFile) {
    const SearchCase& c = GetParam();
    const Layout l = layout(c);
    // Captured before the search so that its info record is caught.
    LogCapture lib_log(log::Target::Lib);
    OpenH264Location cell;

    const auto found = locate_openh264(l.context, cell);

    if (c.expected < 0) {
        EXPECT_FALSE(found.has_value());
        EXPECT_FALSE(cell.get().has_value());
        return;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, l.places[static_cast<std::size_t>(c.expected)]);
    // A successful search also stores the found path in the given cell.
    EXPECT_EQ(cell.get(), found);
    EXPECT_TRUE(lib_log.contains(spdlog::level::info, "[encoder] openh264 DLL found at \"" + found->string() + "\""));
}

// Example: in resource_unknown_skips_its_files the files sit at 0, 1 and 4. With no resource
// folder, places 0 and 1 are not consulted, and places 2 and 3 are empty, so 4 wins. In
// executable_unknown_skips_its_file the files are at 2 and 3, and 3 wins.
INSTANTIATE_TEST_SUITE_P(
    Layouts, OpenH264Search,
    testing::Values(SearchCase{"everywhere", true, true, {0, 1, 2, 3, 4}, 0},
                    SearchCase{"resource_folder_only", true, true, {1}, 1},
                    SearchCase{"executable_folder_only", true, true, {2}, 2},
                    SearchCase{"checkout_only", true, true, {3}, 3},
                    SearchCase{"system_folder_only", true, true, {4}, 4},
                    SearchCase{"resource_and_checkout", true, true, {1, 3}, 1},
                    SearchCase{"resource_unknown_skips_its_files", false, true, {0, 1, 4}, 4},
                    SearchCase{"executable_unknown_skips_its_file", true, false, {2, 3}, 3},
                    SearchCase{"nowhere", true, true, {}, -1}),
    [](const testing::TestParamInfo<SearchCase>& param) { return std::string(param.param.name); });

// The resource folder is left unset, and none of the other folders exist on disk.
TEST(OpenH264SearchRecords, NothingFoundWarnsWithEveryCandidateInOrder) {
    TempDir dir;
    SearchContext context;
    context.executable_dir = dir.path() / "bin";
    context.current_dir = dir.path() / "checkout";
    context.system_library_dirs = {dir.path() / "usr-lib"};
    LogCapture lib_log(log::Target::Lib);
    OpenH264Location cell;

    EXPECT_FALSE(locate_openh264(context, cell).has_value());

    const std::string root = dir.path().string();
    // The warning lists all five candidates in search order. The two places under the unset
    // resource folder print as absent, and the others print as quoted full paths even though
    // nothing exists there.
    EXPECT_TRUE(lib_log.contains(
        spdlog::level::warn,
        "[encoder] openh264 DLL not located — native host mode will fail until DLL is bundled at one of: [absent, "
        "absent, \"" + root + "/bin/libopenh264.so.7\", \"" + root + "/checkout/binaries/libopenh264.so.7\", \"" + root +
            "/usr-lib/libopenh264.so.7\"]"))
        << (lib_log.records().empty() ? std::string("no record") : lib_log.records().front().text);
    EXPECT_FALSE(cell.get().has_value());
}

// The executable folder holds a link whose target does not exist. The search must pass over it and
// take the real file in the checkout.
TEST(OpenH264SearchRecords, DanglingLinkIsNotAFind) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "bin");
    std::filesystem::create_symlink(dir.path() / "gone.so", dir.path() / "bin" / "libopenh264.so.7");
    const auto real = dir.write("checkout/binaries/libopenh264.so.7", "library");
    SearchContext context;
    context.executable_dir = dir.path() / "bin";
    context.current_dir = dir.path() / "checkout";
    OpenH264Location cell;
    EXPECT_EQ(locate_openh264(context, cell), real);
}

TEST(OpenH264SearchRecords, QuotedPathsEscapeQuotesAndBackslashes) {
    // Example: the input /opt/a "b"/c\d.so is wrapped in quotes, each quote becomes
    // backslash-quote, and the backslash is doubled.
    EXPECT_EQ(quoted_path("/opt/a \"b\"/c\\d.so"), "\"/opt/a \\\"b\\\"/c\\\\d.so\"");
}

}  // namespace
}  // namespace kvn::encoder
