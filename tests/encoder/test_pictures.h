#pragma once
// Pictures shared by the encoder's tests: synthetic desktops and random BGRA content.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace kvn::encoder::test {

struct BgraPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> bytes;

    BgraPicture(std::uint32_t w, std::uint32_t h, std::size_t stride_bytes = 0)
        : width(w), height(h), stride(stride_bytes != 0 ? stride_bytes : std::size_t{w} * 4), bytes(stride * h, 0) {}

    std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) { return bytes.data() + std::size_t{y} * stride + std::size_t{x} * 4; }

    void fill_rect(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b) {
        for (std::uint32_t y = y0; y < std::min(height, y0 + h); ++y) {
            for (std::uint32_t x = x0; x < std::min(width, x0 + w); ++x) {
                std::uint8_t* p = pixel(x, y);
                p[0] = b;
                p[1] = g;
                p[2] = r;
                p[3] = 255;
            }
        }
    }
};

/// Uniformly random bytes everywhere, padding included.
inline BgraPicture random_picture(std::uint32_t width, std::uint32_t height, std::size_t stride, std::uint32_t seed) {
    BgraPicture picture(width, height, stride);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : picture.bytes) b = static_cast<std::uint8_t>(byte(rng));
    return picture;
}

/// Something like a desktop: a gradient wallpaper, a task bar, windows with title bars, lines of
/// "text" (short dark runs on light ground) and an image-like area. `frame` moves a window and scrolls
/// the text so consecutive frames differ the way a working desktop does.
inline BgraPicture desktop_picture(std::uint32_t width, std::uint32_t height, std::uint32_t frame = 0) {
    BgraPicture picture(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(120 + 100 * y / height);
            p[1] = static_cast<std::uint8_t>(60 + 80 * x / width);
            p[2] = static_cast<std::uint8_t>(30 + 40 * (x + y) / (width + height));
            p[3] = 255;
        }
    }
    picture.fill_rect(0, height - height / 20, width, height / 20, 32, 36, 44);  // task bar
    std::mt19937 rng(7);  // 32-bit results, hence the static_casts below
    const std::uint32_t win_x = width / 10 + (frame * 8) % (width / 4);
    const std::uint32_t win_y = height / 10;
    const std::uint32_t win_w = width / 2;
    const std::uint32_t win_h = height / 2;
    picture.fill_rect(win_x, win_y, win_w, win_h, 246, 246, 246);
    picture.fill_rect(win_x, win_y, win_w, 24, 40, 90, 200);  // title bar
    for (std::uint32_t line = 0; line < (win_h - 40) / 14; ++line) {
        std::uint32_t x = win_x + 10;
        const std::uint32_t y = win_y + 34 + line * 14;
        std::mt19937 line_rng(line + frame);  // scrolling text
        auto next = [&line_rng] { return static_cast<std::uint32_t>(line_rng()); };
        while (x + 12 < win_x + win_w - 10) {
            const std::uint32_t word = 3 + next() % 9;
            for (std::uint32_t c = 0; c < word; ++c) {
                picture.fill_rect(x, y + next() % 3, 1 + next() % 3, 7 + next() % 3, 20, 20, 20);
                x += 5;
            }
            x += 6;
        }
    }
    // An image-like area with smooth colour and some noise.
    const std::uint32_t img_x = width - width / 3;
    const std::uint32_t img_y = height / 2;
    for (std::uint32_t y = img_y; y < std::min(height, img_y + height / 4); ++y) {
        for (std::uint32_t x = img_x; x < std::min(width, img_x + width / 4); ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            const int n = static_cast<int>(rng() % 16);
            p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>((x * 3 + frame) % 256) - 8 + n, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>((y * 2) % 256) - 8 + n, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>((x + y) % 256) - 8 + n, 0, 255));
        }
    }
    return picture;
}

}  // namespace kvn::encoder::test
