// Vector kernels for x86-64, each compiled for its instruction set through a target attribute and
// chosen at run time by the CPU's features, so one binary runs everywhere and uses what it finds.
// Every kernel computes the integer form of bgra_to_i420.cpp exactly; none rounds or averages early.

// GCC 12 reports its own AVX-512 intrinsics (which start from an undefined register on purpose) as
// "may be used uninitialized" once inlined; the warning says nothing about this file's code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/bgra_to_i420_kernels.h"

namespace kvn::encoder::detail {
namespace {

#define KVN_TARGET_AVX2 __attribute__((target("avx2")))
#define KVN_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni")))

// Pixels per step of each kernel.
constexpr std::uint32_t kAvx2StepPx = 32;
constexpr std::uint32_t kAvx512StepPx = 32;

// How far ahead in each row the kernels ask for data: a frame usually comes from memory, not cache,
// and with two rows read at once the hardware prefetcher alone leaves the loads waiting (measured on
// 1920×1080: about 25 % faster from memory at 1–2 KiB ahead, no change when the frame is cached).
// A prefetch past the end of the picture is harmless: it never faults.
constexpr std::size_t kPrefetchAheadBytes = 2048;

// The two cache lines `kPrefetchAheadBytes` ahead of a step's 128 bytes in each row. The address is
// formed as an integer: it may lie beyond the picture, where pointer arithmetic would be undefined.
inline void prefetch_line(const std::uint8_t* p, std::size_t ahead) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + ahead), _MM_HINT_T0);
}

inline void prefetch_ahead(const std::uint8_t* p0, const std::uint8_t* p1) {
    prefetch_line(p0, kPrefetchAheadBytes);
    prefetch_line(p0, kPrefetchAheadBytes + 64);
    prefetch_line(p1, kPrefetchAheadBytes);
    prefetch_line(p1, kPrefetchAheadBytes + 64);
}

// AVX2: 32 pixels of two rows per step, in groups of 8 pixels (one register).
// Y: bytes are rearranged to B,G,R,G so one multiply-add of unsigned bytes by signed byte weights gives
// two 16-bit partial sums per pixel. The multiply-add saturates at 32767, so G's weight 129 is split
// 86 + 43 to keep both partial sums at most 111·255 = 28305. The +16 (4096 / 256) is added to the
// bytes at the end, which is the same as adding 4096 before the shift.
// U, V: a byte shuffle puts the same channel of two neighbouring pixels side by side, a multiply-add
// by ones sums them, the two rows are added: 2×2 sums B, G, R as words. Dot products with the weights
// in 32 bits, shifted by 10; the +128 is the sign-bit flip of the final signed bytes.
struct Avx2Constants {
    __m256i shuffle_bgrg, coeff_y, shuffle_pairs, ones, coeff_u, coeff_v, dword_order, sixteen, sign_bit;
};

// Y − 16 of 16 pixels (a: 0..7, b: 8..15) as words; per lane pixels 0-3 | 8-11 and 4-7 | 12-15.
KVN_TARGET_AVX2 inline __m256i luma16_avx2(const Avx2Constants& k, __m256i a, __m256i b) {
    const __m256i ma = _mm256_maddubs_epi16(_mm256_shuffle_epi8(a, k.shuffle_bgrg), k.coeff_y);
    const __m256i mb = _mm256_maddubs_epi16(_mm256_shuffle_epi8(b, k.shuffle_bgrg), k.coeff_y);
    // 66R + 129G + 25B ≤ 56100 wraps as a signed word but is right as an unsigned one.
    return _mm256_srli_epi16(_mm256_hadd_epi16(ma, mb), 8);
}

// Y of 32 pixels of one row, in order.
KVN_TARGET_AVX2 inline __m256i luma32_avx2(const Avx2Constants& k, __m256i a, __m256i b, __m256i c, __m256i d) {
    // Dwords after the pack: lane 0 pixels 0-3, 8-11, 16-19, 24-27; lane 1 4-7, 12-15, 20-23, 28-31.
    const __m256i packed = _mm256_packus_epi16(luma16_avx2(k, a, b), luma16_avx2(k, c, d));
    return _mm256_add_epi8(_mm256_permutevar8x32_epi32(packed, k.dword_order), k.sixteen);
}

// U − 128 and V − 128 of the 4 blocks of 8 pixels of two rows, in 32 bits: per lane U of two
// blocks, then V of the same two.
KVN_TARGET_AVX2 inline __m256i chroma4_avx2(const Avx2Constants& k, __m256i top, __m256i bottom) {
    const __m256i sums = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top, k.shuffle_pairs), k.ones),
                                          _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom, k.shuffle_pairs), k.ones));
    const __m256i uv = _mm256_hadd_epi32(_mm256_madd_epi16(sums, k.coeff_u), _mm256_madd_epi16(sums, k.coeff_v));
    return _mm256_srai_epi32(uv, 10);
}

// Words U0-7 | V0-7 − 128 of 16 pixels of two rows.
KVN_TARGET_AVX2 inline __m256i chroma8_avx2(const Avx2Constants& k, __m256i a0, __m256i b0, __m256i a1, __m256i b1) {
    // Dwords (word pairs) after the pack: lane 0 U01 V01 U45 V45, lane 1 U23 V23 U67 V67.
    const __m256i packed = _mm256_packs_epi32(chroma4_avx2(k, a0, a1), chroma4_avx2(k, b0, b1));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
}

KVN_TARGET_AVX2 std::uint32_t span_avx2(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t first_x,
                                        std::uint32_t width, std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u,
                                        std::uint8_t* v) {
    Avx2Constants k;
    k.shuffle_bgrg = _mm256_setr_epi8(0, 1, 2, 1, 4, 5, 6, 5, 8, 9, 10, 9, 12, 13, 14, 13,  //
                                      0, 1, 2, 1, 4, 5, 6, 5, 8, 9, 10, 9, 12, 13, 14, 13);
    k.coeff_y = _mm256_set1_epi32(25 | (86 << 8) | (66 << 16) | (43 << 24));
    // Alpha dropped: an index with the top bit set gives zero.
    k.shuffle_pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, -128, -128, 8, 12, 9, 13, 10, 14, -128, -128,  //
                                       0, 4, 1, 5, 2, 6, -128, -128, 8, 12, 9, 13, 10, 14, -128, -128);
    k.ones = _mm256_set1_epi8(1);
    k.coeff_u = _mm256_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0);
    k.coeff_v = _mm256_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0);
    k.dword_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    k.sixteen = _mm256_set1_epi8(16);
    k.sign_bit = _mm256_set1_epi8(-128);

    std::uint32_t x = first_x;
    for (; x + kAvx2StepPx <= width; x += kAvx2StepPx) {
        prefetch_ahead(row0 + std::size_t{x} * 4, row1 + std::size_t{x} * 4);
        const auto* p0 = reinterpret_cast<const __m256i*>(row0 + std::size_t{x} * 4);
        const auto* p1 = reinterpret_cast<const __m256i*>(row1 + std::size_t{x} * 4);
        const __m256i a0 = _mm256_loadu_si256(p0);  // row 0, pixels 0..7
        const __m256i b0 = _mm256_loadu_si256(p0 + 1);
        const __m256i c0 = _mm256_loadu_si256(p0 + 2);
        const __m256i d0 = _mm256_loadu_si256(p0 + 3);
        const __m256i a1 = _mm256_loadu_si256(p1);  // row 1
        const __m256i b1 = _mm256_loadu_si256(p1 + 1);
        const __m256i c1 = _mm256_loadu_si256(p1 + 2);
        const __m256i d1 = _mm256_loadu_si256(p1 + 3);

        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), luma32_avx2(k, a0, b0, c0, d0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), luma32_avx2(k, a1, b1, c1, d1));

        // Bytes: lane 0 U0-15, lane 1 V0-15 (signed, −112..111); flipping the sign bit adds 128.
        const __m256i uv = _mm256_xor_si256(
            _mm256_packs_epi16(chroma8_avx2(k, a0, b0, a1, b1), chroma8_avx2(k, c0, d0, c1, d1)), k.sign_bit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(uv, 1));
    }
    return x;
}

KVN_TARGET_AVX2 void row_pair_avx2(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t width,
                                   std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    const std::uint32_t done = span_avx2(row0, row1, 0, width, y0, y1, u, v);
    row_pair_scalar(row0, row1, done, width, y0, y1, u, v);
}

// Byte indices for the AVX-512 kernel's two-register permutes (64..127 select the second register).
struct GatherTables {
    alignas(64) std::array<std::uint8_t, 64> bg{};    // B, G of pixels 0..31
    alignas(64) std::array<std::uint8_t, 64> rg{};    // R, G of pixels 0..31
    alignas(64) std::array<std::uint8_t, 64> high{};  // high bytes of row 0's 32 words, then row 1's
};

constexpr GatherTables make_gather_tables() {
    GatherTables t;
    for (int i = 0; i < 32; ++i) {
        t.bg[2 * i] = static_cast<std::uint8_t>(4 * i);
        t.bg[2 * i + 1] = static_cast<std::uint8_t>(4 * i + 1);
        t.rg[2 * i] = static_cast<std::uint8_t>(4 * i + 2);
        t.rg[2 * i + 1] = static_cast<std::uint8_t>(4 * i + 1);
        t.high[i] = static_cast<std::uint8_t>(2 * i + 1);
        t.high[32 + i] = static_cast<std::uint8_t>(64 + 2 * i + 1);
    }
    return t;
}

constexpr GatherTables kGatherTables = make_gather_tables();

// AVX-512 (BW, VBMI, VNNI): 32 pixels of two rows per step.
// Y: a two-register byte permute gathers (B, G) and (R, G) of 32 pixels in order; two multiply-adds by
// (25, 86) and (66, 43) (split as for AVX2) and a sum give Y·256 − 4096 per word, and after adding the bias Y is the high
// byte of each word, which one more permute collects for both rows.
// U, V: a dot product of each pixel's four bytes with (112, −74, −38, 0) resp. (−18, −94, 112, 0),
// accumulated over both rows in 32 bits, then neighbouring columns are added.
struct Avx512Constants {
    __m512i gather_bg, gather_rg, gather_high, coeff_bg, coeff_rg, bias_y, coeff_u, coeff_v, half_bias_uv, even, odd;
};

// Y·256 + 4096 of 32 pixels of one row, as words in pixel order.
KVN_TARGET_AVX512 inline __m512i luma_words_avx512(const Avx512Constants& k, __m512i a, __m512i b) {
    const __m512i m_bg = _mm512_maddubs_epi16(_mm512_permutex2var_epi8(a, k.gather_bg, b), k.coeff_bg);
    const __m512i m_rg = _mm512_maddubs_epi16(_mm512_permutex2var_epi8(a, k.gather_rg, b), k.coeff_rg);
    return _mm512_add_epi16(_mm512_add_epi16(m_bg, m_rg), k.bias_y);
}

// U or V (by `coeff`) of the 16 blocks of 32 pixels of two rows, as bytes.
KVN_TARGET_AVX512 inline __m128i chroma16_avx512(const Avx512Constants& k, __m512i coeff, __m512i a0, __m512i b0,
                                                 __m512i a1, __m512i b1) {
    const __m512i left = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(k.half_bias_uv, a0, coeff), a1, coeff);
    const __m512i right = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(k.half_bias_uv, b0, coeff), b1, coeff);
    const __m512i blocks = _mm512_add_epi32(_mm512_permutex2var_epi32(left, k.even, right),
                                            _mm512_permutex2var_epi32(left, k.odd, right));
    return _mm512_cvtepi32_epi8(_mm512_srai_epi32(blocks, 10));
}

KVN_TARGET_AVX512 std::uint32_t span_avx512(
    const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t first_x, std::uint32_t width,
    std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    Avx512Constants k;
    k.gather_bg = _mm512_load_si512(kGatherTables.bg.data());
    k.gather_rg = _mm512_load_si512(kGatherTables.rg.data());
    k.gather_high = _mm512_load_si512(kGatherTables.high.data());
    k.coeff_bg = _mm512_set1_epi16(25 | (86 << 8));
    k.coeff_rg = _mm512_set1_epi16(66 | (43 << 8));
    k.bias_y = _mm512_set1_epi16(4096);
    k.coeff_u = _mm512_set1_epi32(112 | ((-74 & 0xFF) << 8) | ((-38 & 0xFF) << 16));
    k.coeff_v = _mm512_set1_epi32((-18 & 0xFF) | ((-94 & 0xFF) << 8) | (112 << 16));
    k.half_bias_uv = _mm512_set1_epi32(65536);  // each block sums two columns
    k.even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    k.odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);

    std::uint32_t x = first_x;
    for (; x + kAvx512StepPx <= width; x += kAvx512StepPx) {
        const std::uint8_t* p0 = row0 + std::size_t{x} * 4;
        const std::uint8_t* p1 = row1 + std::size_t{x} * 4;
        prefetch_ahead(p0, p1);
        const __m512i a0 = _mm512_loadu_si512(p0);
        const __m512i b0 = _mm512_loadu_si512(p0 + 64);
        const __m512i a1 = _mm512_loadu_si512(p1);
        const __m512i b1 = _mm512_loadu_si512(p1 + 64);

        const __m512i luma =
            _mm512_permutex2var_epi8(luma_words_avx512(k, a0, b0), k.gather_high, luma_words_avx512(k, a1, b1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), _mm512_castsi512_si256(luma));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), _mm512_extracti64x4_epi64(luma, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), chroma16_avx512(k, k.coeff_u, a0, b0, a1, b1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), chroma16_avx512(k, k.coeff_v, a0, b0, a1, b1));
    }
    return x;
}

KVN_TARGET_AVX512 void row_pair_avx512(
    const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t width, std::uint8_t* y0, std::uint8_t* y1,
    std::uint8_t* u, std::uint8_t* v) {
    std::uint32_t done = span_avx512(row0, row1, 0, width, y0, y1, u, v);
    done = span_avx2(row0, row1, done, width, y0, y1, u, v);
    row_pair_scalar(row0, row1, done, width, y0, y1, u, v);
}

std::vector<VectorKernel> detect() {
    __builtin_cpu_init();
    std::vector<VectorKernel> kernels;
    if (__builtin_cpu_supports("avx2")) kernels.push_back({ConversionKernel::Avx2, row_pair_avx2});
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni")) {
        kernels.push_back({ConversionKernel::Avx512, row_pair_avx512});
    }
    return kernels;
}

}  // namespace

std::span<const VectorKernel> cpu_vector_kernels() {
    static const std::vector<VectorKernel> kernels = detect();
    return kernels;
}

}  // namespace kvn::encoder::detail
