// Replays the checked-in corpus of the signaling fuzz target through the same entry, so every build
// (also without clang) runs it. A violated invariant aborts the test process.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Runs each regular file of the checked-in signaling corpus through the fuzz entry as its own
// gtest case and expects a return of 0. The entry aborts the whole process when the hub breaks an
// invariant. A guard test also requires the corpus to hold at least twenty files.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> corpus_files() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KVN_FUZZ_CORPUS_DIR)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // directory_iterator order is unspecified, so the list is sorted to keep case order and names
    // stable between runs.
    std::sort(files.begin(), files.end());
    return files;
}

class SignalFrameCorpus : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(SignalFrameCorpus, RunsThroughTheHubKeepingItConsistent) {
    std::ifstream file(GetParam(), std::ios::binary);
    // The whole file is read as raw bytes, with no newline translation, exactly as the fuzzer
    // would pass it.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, SignalFrameCorpus, testing::ValuesIn(corpus_files()),
                         [](const testing::TestParamInfo<std::filesystem::path>& case_info) {
                             // gtest names allow only letters, digits and underscores, so every
                             // other character becomes an underscore. For example, the stem a-b.c
                             // turns into a_b_c.
                             std::string name = case_info.param.stem().string();
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// Catches a wrong or emptied corpus folder, which would otherwise produce no parameterised cases.
TEST(SignalFrameCorpus, IsNotEmpty) { EXPECT_GE(corpus_files().size(), 20u); }

}  // namespace
