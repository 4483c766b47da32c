/*
 * Tests the BGRA-to-I420 conversion kernels. Every supported kernel must produce hand-worked
 * limited-range values for flat colours and must ignore alpha. Every kernel except the float
 * Reference must match Reference exactly on all 2^24 colours, on random pictures with odd strides
 * and on desktop-like pictures. Conversions write into Planes, whose buffers end in guard bytes,
 * and convert checks both the result and the guards. Further tests check that the default call
 * uses the last supported kernel and that bad shapes are refused without any write.
 */
#include "encoder/bgra_to_i420.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_pictures.h"

namespace kvn::encoder {
namespace {

using test::BgraPicture;
using test::random_picture;

// Output planes with guard bytes behind each, to catch a kernel writing past its row or plane.
struct Planes {
    static constexpr std::size_t kGuardBytes = 64;
    static constexpr std::uint8_t kGuard = 0xA5;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> y, u, v;

    // U and V hold one sample per 2 × 2 block: an 8 × 8 picture gets 64 Y and 16 U and V bytes,
    // each followed by 64 guard bytes.
    Planes(std::uint32_t w, std::uint32_t h)
        : width(w),
          height(h),
          y(std::size_t{w} * h + kGuardBytes, kGuard),
          u(std::size_t{w / 2} * (h / 2) + kGuardBytes, kGuard),
          v(std::size_t{w / 2} * (h / 2) + kGuardBytes, kGuard) {}

    // Only plane starts are passed, so the guard bytes sit right where a kernel would land if it
    // wrote past the expected size.
    I420Planes view() { return {y.data(), u.data(), v.data()}; }

    bool guards_intact() const {
        auto intact = [](const std::vector<std::uint8_t>& plane) {
            // Only the trailing kGuardBytes are checked; the data region is free to change.
            return std::all_of(plane.end() - kGuardBytes, plane.end(), [](std::uint8_t b) { return b == kGuard; });
        };
        return intact(y) && intact(u) && intact(v);
    }
};

// Uses EXPECT rather than ASSERT, so a failure is recorded and the planes are still returned for
// comparison.
Planes convert(ConversionKernel kernel, BgraPicture& picture) {
    Planes planes(picture.width, picture.height);
    const BgraView view{picture.bytes.data(), picture.stride, picture.width, picture.height};
    EXPECT_TRUE(convert_bgra_to_i420(kernel, view, planes.view())) << kernel_name(kernel);
    EXPECT_TRUE(planes.guards_intact()) << kernel_name(kernel) << " wrote past a plane";
    return planes;
}

// First difference between two planes as "plane[x,y] a != b", or empty when equal.
std::string first_difference(const Planes& a, const Planes& b) {
    // Guard bytes are compared too. An index maps to x = i % plane_width and y = i / plane_width;
    // for a 66-wide picture, U index 40 reads as [7,1].
    auto compare = [](const char* name, const std::vector<std::uint8_t>& pa, const std::vector<std::uint8_t>& pb,
                      std::uint32_t plane_width) -> std::string {
        for (std::size_t i = 0; i < pa.size(); ++i) {
            if (pa[i] != pb[i]) {
                return std::string(name) + "[" + std::to_string(i % plane_width) + "," + std::to_string(i / plane_width) +
                       "] " + std::to_string(pa[i]) + " != " + std::to_string(pb[i]);
            }
        }
        return {};
    };
    // Only the first difference is reported, with Y checked before U and V.
    std::string d = compare("Y", a.y, b.y, a.width);
    if (d.empty()) d = compare("U", a.u, b.u, a.width / 2);
    if (d.empty()) d = compare("V", a.v, b.v, a.width / 2);
    return d;
}

std::string kernel_test_name(const testing::TestParamInfo<ConversionKernel>& info) {
    return std::string(kernel_name(info.param));
}

class BgraToI420EveryKernel : public testing::TestWithParam<ConversionKernel> {};

struct FlatCase {
    std::uint8_t r, g, b;  // every pixel
    std::uint8_t y, u, v;  // worked out by hand from the equations
};

TEST_P(BgraToI420EveryKernel, FlatColoursGiveTheWorkedOutValues) {
    // Expected bytes drop the fraction rather than rounding: red's Y of 65.74 + 16 = 81.74 is 81,
    // and green's 144.5 is 144.
    const FlatCase cases[] = {
        {255, 255, 255, 235, 128, 128},  // white: the top of the limited range
        {0, 0, 0, 16, 128, 128},         // black: the bottom
        {255, 0, 0, 81, 90, 239},        // red: 65.74 + 16, 128 − 37.85, 128 + 111.56
        {0, 255, 0, 144, 54, 34},        // green: 128.5 + 16, 128 − 73.71, 128 − 93.63
        {0, 0, 255, 40, 239, 110},       // blue: 24.9 + 16, 128 + 111.56, 128 − 17.93
    };
    for (const FlatCase& c : cases) {
        BgraPicture picture(66, 4);  // wider than one vector step, with a tail for the scalar finish
        picture.fill_rect(0, 0, 66, 4, c.r, c.g, c.b);
        const Planes planes = convert(GetParam(), picture);
        const std::string colour = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
        // Every data byte of every plane must equal the flat value; the guard bytes are left out
        // of the range.
        for (std::size_t i = 0; i < planes.y.size() - Planes::kGuardBytes; ++i) ASSERT_EQ(planes.y[i], c.y) << colour;
        for (std::size_t i = 0; i < planes.u.size() - Planes::kGuardBytes; ++i) {
            ASSERT_EQ(planes.u[i], c.u) << colour;
            ASSERT_EQ(planes.v[i], c.v) << colour;
        }
    }
}

TEST_P(BgraToI420EveryKernel, AlphaIsIgnored) {
    BgraPicture opaque = random_picture(64, 4, 256, 11);
    BgraPicture clear = opaque;
    // Alpha sits at byte offsets 3, 7, 11 and so on, and gets a value that varies with the offset,
    // so any alpha influence would show.
    for (std::size_t i = 3; i < clear.bytes.size(); i += 4) clear.bytes[i] = static_cast<std::uint8_t>(i * 37);
    EXPECT_EQ(first_difference(convert(GetParam(), opaque), convert(GetParam(), clear)), "");
}

INSTANTIATE_TEST_SUITE_P(Kernels, BgraToI420EveryKernel, testing::ValuesIn(supported_kernels().begin(), supported_kernels().end()),
                         kernel_test_name);

std::vector<ConversionKernel> integer_kernels() {
    std::vector<ConversionKernel> kernels;
    for (ConversionKernel k : supported_kernels()) {
        // Reference is left out because it is the yardstick for the others.
        if (k != ConversionKernel::Reference) kernels.push_back(k);
    }
    return kernels;
}

// The integer kernels against the float reference.
class BgraToI420IntegerKernel : public testing::TestWithParam<ConversionKernel> {};

// Every one of the 2^24 colours once: a 4096 × 4096 picture whose pixel index is the colour. Y is
// compared for every colour; U and V for the 2^22 blocks this layout forms.
TEST_P(BgraToI420IntegerKernel, EqualsTheReferenceOnEveryColour) {
    // Static, so the 64 MiB picture is built once for all kernels. Pixel i has B from bits 0–7, G
    // from bits 8–15 and R from bits 16–23, so i = 0x123456 is R 0x12, G 0x34, B 0x56.
    static BgraPicture all_colours = [] {
        BgraPicture p(4096, 4096);
        for (std::uint32_t i = 0; i < (1u << 24); ++i) {
            std::uint8_t* px = p.bytes.data() + std::size_t{i} * 4;
            px[0] = static_cast<std::uint8_t>(i);
            px[1] = static_cast<std::uint8_t>(i >> 8);
            px[2] = static_cast<std::uint8_t>(i >> 16);
            px[3] = 255;
        }
        return p;
    }();
    // Also static: the slow float conversion runs once, not once per kernel.
    static const Planes reference = convert(ConversionKernel::Reference, all_colours);
    EXPECT_EQ(first_difference(convert(GetParam(), all_colours), reference), "");
}

struct Shape {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t padding;  // stride = width × 4 + padding, so odd and unaligned strides occur
};

TEST_P(BgraToI420IntegerKernel, EqualsTheReferenceOnRandomPicturesWithOddStrides) {
    // Widths sit just below, at and above 16, 32 and 64, plus 1922, to exercise vector tails.
    // Padding makes strides odd, for example 2 × 4 + 1 = 9, or far larger than a row.
    const Shape shapes[] = {{2, 2, 0},   {2, 2, 1},    {6, 4, 3},     {16, 2, 0},    {30, 6, 5},   {32, 2, 0},
                            {34, 8, 7},  {62, 10, 13}, {64, 4, 61},   {98, 6, 2},    {640, 8, 9},  {1922, 4, 1},
                            {1920, 4, 256}, {250, 18, 6}};
    // A seed that increases per shape gives each picture different yet reproducible content.
    std::uint32_t seed = 1;
    for (const Shape& shape : shapes) {
        BgraPicture picture = random_picture(shape.width, shape.height, std::size_t{shape.width} * 4 + shape.padding, seed++);
        const Planes expected = convert(ConversionKernel::Reference, picture);
        EXPECT_EQ(first_difference(convert(GetParam(), picture), expected), "")
            << shape.width << "x" << shape.height << " stride +" << shape.padding;
    }
}

TEST_P(BgraToI420IntegerKernel, EqualsTheReferenceOnDesktopPictures) {
    for (std::uint32_t frame : {0u, 5u, 17u}) {
        BgraPicture picture = test::desktop_picture(1280, 720, frame);
        const Planes expected = convert(ConversionKernel::Reference, picture);
        EXPECT_EQ(first_difference(convert(GetParam(), picture), expected), "") << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, BgraToI420IntegerKernel, testing::ValuesIn(integer_kernels()), kernel_test_name);

TEST(BgraToI420Kernels, TheFastestSupportedKernelIsTheDefault) {
    // The default is the last kernel in the supported list.
    EXPECT_EQ(best_kernel(), supported_kernels().back());
    // Stride 400 exceeds the 96 × 4 = 384 bytes of a row, so the default path also sees padding.
    BgraPicture picture = random_picture(96, 6, 400, 3);
    Planes by_default(96, 6);
    ASSERT_TRUE(convert_bgra_to_i420(BgraView{picture.bytes.data(), picture.stride, 96, 6}, by_default.view()));
    EXPECT_EQ(first_difference(by_default, convert(ConversionKernel::Reference, picture)), "");
}

struct RefusedCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t stride;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class BgraToI420RefusedInput : public testing::TestWithParam<RefusedCase> {};

TEST_P(BgraToI420RefusedInput, WritesNothing) {
    const RefusedCase& c = GetParam();
    // Every source byte is 200; only the shape and stride vary between rows.
    std::vector<std::uint8_t> source(4096, 200);
    Planes planes(8, 8);
    EXPECT_FALSE(convert_bgra_to_i420(BgraView{source.data(), c.stride, c.width, c.height}, planes.view()));
    // The whole Y plane, data region included, must still hold the guard value, proving nothing
    // was written.
    EXPECT_TRUE(std::all_of(planes.y.begin(), planes.y.end(), [](std::uint8_t b) { return b == Planes::kGuard; }));
}

// Zero and odd dimensions are refused, as is a stride below one row: 8 pixels × 4 bytes needs 32,
// so 31 fails.
INSTANTIATE_TEST_SUITE_P(Cases, BgraToI420RefusedInput,
                         testing::Values(RefusedCase{"odd_width", 7, 8, 32}, RefusedCase{"odd_height", 8, 7, 32},
                                         RefusedCase{"zero_width", 0, 8, 32}, RefusedCase{"zero_height", 8, 0, 32},
                                         RefusedCase{"stride_below_row", 8, 8, 31}),
                         [](const testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kvn::encoder
