#include "platform/render/Blend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kf {
namespace {

// c × a / 255 on all four channels at once (two per 32-bit lane pair), rounded.
inline uint32_t scale(uint32_t c, uint32_t a) {
  uint32_t rb = (c & 0x00FF00FFu) * a + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((c >> 8) & 0x00FF00FFu) * a + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

inline uint32_t over(uint32_t src, uint32_t dst) {
  return src + scale(dst, 255 - (src >> 24));
}

#if defined(__SSE2__)
// Four pixels at a time: each channel widened to 16 bits, dst × (255 − src alpha) / 255 + src.
inline __m128i scale4(__m128i c16, __m128i a16) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(c16, a16), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
inline __m128i alphas(__m128i c16) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(c16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}
inline __m128i over4(__m128i s, __m128i d) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  const __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
  const __m128i dLo = scale4(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, alphas(sLo)));
  const __m128i dHi = scale4(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, alphas(sHi)));
  return _mm_add_epi8(s, _mm_packus_epi16(dLo, dHi));
}
inline __m128i fade4(__m128i s, __m128i k16) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_packus_epi16(scale4(_mm_unpacklo_epi8(s, zero), k16), scale4(_mm_unpackhi_epi8(s, zero), k16));
}
#endif

void blendRow(const uint32_t* src, uint32_t* dst, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i a = _mm_and_si128(s, alphaMask);
    const int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128()));
    if (clear == 0xFFFF) continue;
    const int solid = _mm_movemask_epi8(_mm_cmpeq_epi32(a, alphaMask));
    __m128i* d = reinterpret_cast<__m128i*>(dst + i);
    _mm_storeu_si128(d, solid == 0xFFFF ? s : over4(s, _mm_loadu_si128(d)));
  }
#endif
  for (; i < n; ++i) {
    const uint32_t s = src[i];
    const uint32_t a = s >> 24;
    if (a == 255) {
      dst[i] = s;
    } else if (a != 0) {
      dst[i] = over(s, dst[i]);
    }
  }
}

void blendRowFaded(const uint32_t* src, uint32_t* dst, int n, uint32_t k) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i k16 = _mm_set1_epi16(static_cast<short>(k));
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_setzero_si128())) == 0xFFFF) continue;
    __m128i* d = reinterpret_cast<__m128i*>(dst + i);
    _mm_storeu_si128(d, over4(fade4(s, k16), _mm_loadu_si128(d)));
  }
#endif
  for (; i < n; ++i) {
    const uint32_t s = src[i];
    if (s >> 24) dst[i] = over(scale(s, k), dst[i]);
  }
}

uint32_t opacity(float alpha) {
  return static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
}

// Raster row `sy`, columns [from, to) of it, onto dst (already at column `from`), times k of 255.
void blendSourceRow(const Raster& raster, int sy, int from, int to, uint32_t k, uint32_t* dst) {
  const uint32_t* src = raster.pixels() + static_cast<ptrdiff_t>(sy) * raster.stridePixels() + from;
  const int n = to - from;
  if (k < 255) {
    blendRowFaded(src, dst, n, k);
    return;
  }
  // The row's opaque run is copied; only the edges around it are blended.
  const Raster::Span span = raster.opaqueSpan(sy);
  const int copyFrom = std::clamp(span.begin - from, 0, n);
  const int copyTo = std::clamp(span.end - from, copyFrom, n);
  blendRow(src, dst, copyFrom);
  std::memcpy(dst + copyFrom, src + copyFrom, static_cast<size_t>(copyTo - copyFrom) * 4);
  blendRow(src + copyTo, dst + copyTo, n - copyTo);
}

}  // namespace

void blendRaster(const Raster& raster, int x, int y, float alpha, const PixelTarget& target) {
  const int x0 = std::max(0, x), x1 = std::min(target.width, x + raster.width);
  const int y0 = std::max({0, y, target.rowBegin});
  const int y1 = std::min({target.height, y + raster.height, target.rowEnd});
  const uint32_t k = opacity(alpha);
  if (x0 >= x1 || k == 0) return;
  for (int row = y0; row < y1; ++row) {
    blendSourceRow(raster, row - y, x0 - x, x1 - x, k,
                   target.pixels + static_cast<ptrdiff_t>(row) * target.width + x0);
  }
}

void blendRasterRow(const Raster& raster, int x, int y, float alpha, int row, int from, int to,
                    const PixelTarget& target) {
  if (row < std::max(0, target.rowBegin) || row >= std::min(target.height, target.rowEnd)) return;
  if (row < y || row >= y + raster.height) return;
  const int x0 = std::max({0, x, from}), x1 = std::min({target.width, x + raster.width, to});
  const uint32_t k = opacity(alpha);
  if (x0 >= x1 || k == 0) return;
  blendSourceRow(raster, row - y, x0 - x, x1 - x, k,
                 target.pixels + static_cast<ptrdiff_t>(row) * target.width + x0);
}

namespace {

// (a × (256 − w) + b × w) / 256 on all four channels, w in 0..256.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const uint32_t ag = (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return rb | ag;
}

// The row pair of a bilinear sample mixed, w of 256 towards b; a null row reads as transparent.
void mixRows(const uint32_t* a, const uint32_t* b, uint32_t* out, int n, uint32_t w) {
  int i = 0;
#if defined(__SSE2__)
  if (a && b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w)),
                  wb = _mm_set1_epi16(static_cast<short>(w));
    // 255 × 256 fits 16 bits unsigned: the sum of both products never overflows a lane.
    auto half = [&](__m128i x, __m128i y) {
      return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(x, wa), _mm_mullo_epi16(y, wb)), 8);
    };
    for (; i + 4 <= n; i += 4) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      const __m128i lo = half(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
      const __m128i hi = half(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
  }
#endif
  for (; i < n; ++i) out[i] = mix(a ? a[i] : 0, b ? b[i] : 0, w);
}

// The pixels an upright transform covers, with one pixel of margin for the filtered edge, and the
// raster coordinates of their centres in 16.16 fixed point (texel centres sit at half-integers too).
struct Sampling {
  int x0, y0, x1, y1;
  Matrix inv;
  int64_t du, dv;
  static constexpr double kOne = 65536.0;
  Sampling(const Raster& raster, const Matrix& toPixels, const PixelTarget& target) {
    const Rect box =
        toPixels.apply(Rect{0, 0, static_cast<float>(raster.width), static_cast<float>(raster.height)});
    x0 = std::max(0, static_cast<int>(std::floor(box.x)) - 1);
    y0 = std::max({0, static_cast<int>(std::floor(box.y)) - 1, target.rowBegin});
    x1 = std::min(target.width, static_cast<int>(std::ceil(box.right())) + 1);
    y1 = std::min({target.height, static_cast<int>(std::ceil(box.bottom())) + 1, target.rowEnd});
    inv = toPixels.inverted();
    du = std::llround(inv.a * kOne);
    dv = std::llround(inv.b * kOne);
  }
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  // The source of the row's first pixel.
  void start(int row, int64_t& u, int64_t& v) const {
    const Point p = inv.apply(Point{static_cast<float>(x0) + 0.5f, static_cast<float>(row) + 0.5f});
    u = std::llround((static_cast<double>(p.x) - 0.5) * kOne);
    v = std::llround((static_cast<double>(p.y) - 0.5) * kOne);
  }
};

bool invertible(const Matrix& m) {
  return std::abs(static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c) >= 1e-12;
}

void eachPixel(const Raster& raster, const Sampling& at, uint32_t k, const PixelTarget& target) {
  const uint32_t* pixels = raster.pixels();
  const int stride = raster.stridePixels();
  const int w = raster.width, h = raster.height;
  auto texel = [&](int tx, int ty) -> uint32_t {
    if (tx < 0 || ty < 0 || tx >= w || ty >= h) return 0;
    return pixels[static_cast<ptrdiff_t>(ty) * stride + tx];
  };
  constexpr auto kOne = static_cast<int64_t>(Sampling::kOne);
  for (int row = at.y0; row < at.y1; ++row) {
    int64_t u = 0, v = 0;
    at.start(row, u, v);
    uint32_t* dst = target.pixels + static_cast<ptrdiff_t>(row) * target.width;
    for (int x = at.x0; x < at.x1; ++x, u += at.du, v += at.dv) {
      if (u < -kOne || v < -kOne || u >= static_cast<int64_t>(w) << 16 || v >= static_cast<int64_t>(h) << 16)
        continue;
      const int tx = static_cast<int>(u >> 16), ty = static_cast<int>(v >> 16);
      const auto fx = static_cast<uint32_t>((u >> 8) & 0xFF), fy = static_cast<uint32_t>((v >> 8) & 0xFF);
      uint32_t s = mix(mix(texel(tx, ty), texel(tx + 1, ty), fx),
                       mix(texel(tx, ty + 1), texel(tx + 1, ty + 1), fx), fy);
      if (s == 0) continue;
      if (k < 255) s = scale(s, k);
      dst[x] = over(s, dst[x]);
    }
  }
}

// Upright, 1:1 across with whole-pixel columns, any height: {1, 0, 0, d > 0, whole tx, ty}.
bool isRowStretch(const Matrix& m) {
  return m.a == 1 && m.b == 0 && m.c == 0 && m.d > 0 && m.tx == std::floor(m.tx) &&
         std::abs(m.tx) < static_cast<float>(1 << 24);
}

// Output row from raster columns [from, to) of rows ty and ty + 1 mixed, fy of 256 towards ty + 1 (a
// row outside the raster reads as transparent), times k of 255, onto dst (already at that column).
// Mixed four pixels at a time; a row that needs no mixing is blended straight from the raster.
void blendRowPair(const Raster& raster, int ty, uint32_t fy, int from, int to, uint32_t k, uint32_t* dst) {
  auto rowAt = [&](int at) -> const uint32_t* {
    return at >= 0 && at < raster.height
               ? raster.pixels() + static_cast<ptrdiff_t>(at) * raster.stridePixels() + from
               : nullptr;
  };
  const uint32_t* upper = rowAt(ty);
  if (fy == 0) {
    if (upper) blendSourceRow(raster, ty, from, to, k, dst);
    return;
  }
  const uint32_t* lower = rowAt(ty + 1);
  constexpr int kChunk = 256;
  std::array<uint32_t, kChunk> mixed;
  const int n = to - from;
  for (int at = 0; at < n; at += kChunk) {
    const int count = std::min(kChunk, n - at);
    mixRows(upper ? upper + at : nullptr, lower ? lower + at : nullptr, mixed.data(), count, fy);
    if (k < 255) {
      blendRowFaded(mixed.data(), dst + at, count, k);
    } else {
      blendRow(mixed.data(), dst + at, count);
    }
  }
}

// A row stretch: where eachPixel samples a pixel centre, columns land on texel centres (no mix across)
// and each row mixes the same two raster rows by the same weight, so mixing those rows once (four
// pixels at a time) and blending the result gives the very same pixels.
void rows(const Raster& raster, const Matrix& toPixels, const Sampling& at, uint32_t k,
          const PixelTarget& target) {
  const int left = static_cast<int>(toPixels.tx);
  const int x0 = std::max(at.x0, left), x1 = std::min(at.x1, left + raster.width);
  if (x0 >= x1) return;
  constexpr auto kOne = static_cast<int64_t>(Sampling::kOne);
  for (int row = at.y0; row < at.y1; ++row) {
    int64_t u = 0, v = 0;
    at.start(row, u, v);
    if (v < -kOne || v >= static_cast<int64_t>(raster.height) << 16) continue;
    blendRowPair(raster, static_cast<int>(v >> 16), static_cast<uint32_t>((v >> 8) & 0xFF), x0 - left,
                 x1 - left, k, target.pixels + static_cast<ptrdiff_t>(row) * target.width + x0);
  }
}

// Upright: a row's source row pair and weight are the same for every pixel of it, so only the
// columns are looked up per pixel.
void upright(const Raster& raster, const Sampling& at, uint32_t k, const PixelTarget& target) {
  const uint32_t* pixels = raster.pixels();
  const int stride = raster.stridePixels();
  const int w = raster.width, h = raster.height;
  constexpr auto kOne = static_cast<int64_t>(Sampling::kOne);
  for (int row = at.y0; row < at.y1; ++row) {
    int64_t u = 0, v = 0;
    at.start(row, u, v);
    if (v < -kOne || v >= static_cast<int64_t>(h) << 16) continue;
    const int ty = static_cast<int>(v >> 16);
    const auto fy = static_cast<uint32_t>((v >> 8) & 0xFF);
    const uint32_t* upper = ty >= 0 ? pixels + static_cast<ptrdiff_t>(ty) * stride : nullptr;
    const uint32_t* lower = ty + 1 < h ? pixels + static_cast<ptrdiff_t>(ty + 1) * stride : nullptr;
    auto pair = [w](const uint32_t* line, int tx, uint32_t fx) {
      if (!line) return 0u;
      return mix(tx >= 0 ? line[tx] : 0, tx + 1 < w ? line[tx + 1] : 0, fx);
    };
    uint32_t* dst = target.pixels + static_cast<ptrdiff_t>(row) * target.width;
    for (int x = at.x0; x < at.x1; ++x, u += at.du) {
      if (u < -kOne || u >= static_cast<int64_t>(w) << 16) continue;
      const int tx = static_cast<int>(u >> 16);
      const auto fx = static_cast<uint32_t>((u >> 8) & 0xFF);
      uint32_t s = mix(pair(upper, tx, fx), pair(lower, tx, fx), fy);
      if (s == 0) continue;
      if (k < 255) s = scale(s, k);
      dst[x] = over(s, dst[x]);
    }
  }
}

}  // namespace

void blendRasterTransformed(const Raster& raster, const Matrix& toPixels, float alpha,
                            const PixelTarget& target) {
  const uint32_t k = opacity(alpha);
  if (k == 0 || !invertible(toPixels)) return;
  const Sampling at(raster, toPixels, target);
  if (at.empty()) return;
  if (isRowStretch(toPixels)) {
    rows(raster, toPixels, at, k, target);
  } else if (toPixels.b == 0 && toPixels.c == 0) {
    upright(raster, at, k, target);
  } else {
    eachPixel(raster, at, k, target);
  }
}

void blendRasterEachPixel(const Raster& raster, const Matrix& toPixels, float alpha,
                          const PixelTarget& target) {
  const uint32_t k = opacity(alpha);
  if (k == 0 || !invertible(toPixels)) return;
  const Sampling at(raster, toPixels, target);
  if (!at.empty()) eachPixel(raster, at, k, target);
}

SliceAxis::SliceAxis(float o0, float o1, float rasterSize, float sliceRaster, float sliceOutput)
    : out0(o0), out1(o1), size(rasterSize) {
  const float span = std::max(0.0f, o1 - o0);
  inner = std::clamp(sliceRaster, 0.0f, rasterSize / 2);
  outer = std::clamp(sliceOutput, 0.0f, span / 2);
  // A box too small for both bands shrinks them alike, so the corners stay in proportion.
  if (sliceOutput > outer && sliceOutput > 0) inner *= outer / sliceOutput;
}

float SliceAxis::sourceAt(float out) const {
  if (outer > 0 && out < middleBegin()) return (out - out0) * inner / outer;
  if (outer > 0 && out >= middleEnd()) return size - (out1 - out) * inner / outer;
  const float middle = middleEnd() - middleBegin();
  if (middle <= 0) return size / 2;
  return inner + (out - middleBegin()) * (size - 2 * inner) / middle;
}

namespace {

void sliced(const Raster& raster, const SliceAxis& across, const SliceAxis& down, float alpha,
            const PixelTarget& target, bool byRows) {
  const uint32_t k = opacity(alpha);
  if (k == 0 || !(across.out1 > across.out0) || !(down.out1 > down.out0)) return;
  // Output pixels covered, with one pixel of margin for the filtered edge.
  const int x0 = std::max(0, static_cast<int>(std::floor(across.out0)) - 1);
  const int x1 = std::min(target.width, static_cast<int>(std::ceil(across.out1)) + 1);
  const int y0 = std::max({0, static_cast<int>(std::floor(down.out0)) - 1, target.rowBegin});
  const int y1 = std::min({target.height, static_cast<int>(std::ceil(down.out1)) + 1, target.rowEnd});
  if (x0 >= x1 || y0 >= y1) return;
  const uint32_t* pixels = raster.pixels();
  const int stride = raster.stridePixels();
  const int w = raster.width, h = raster.height;
  // Sample at pixel centres; texel centres sit at half-integers too. 24.8 fixed point, offset by one
  // texel so that the shifts see no negative value; outside the raster is -1.
  auto fixed = [](const SliceAxis& axis, int at, int size) {
    const float f = axis.sourceAt(static_cast<float>(at) + 0.5f) + 0.5f;
    const auto v = static_cast<int32_t>(std::lround(std::clamp(f, -1.0f, 1e6f) * 256.0f));
    return v < 0 || v >= (size + 1) << 8 ? -1 : v;
  };
  // The raster column of every output column, worked out once per item (the buffer keeps its size).
  thread_local std::vector<int32_t> columns;
  columns.resize(static_cast<size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x) columns[static_cast<size_t>(x - x0)] = fixed(across, x, w);
  // Columns that land on whole texels, one after another (a box as wide as its raster, on whole
  // pixels): each output row is then one raster row, or two mixed, and is drawn a row at a time. The
  // columns outside that run sample nothing.
  size_t first = 0;
  while (first < columns.size() && (columns[first] < 0 || columns[first] == 0)) ++first;
  size_t last = first;
  while (last < columns.size() && columns[last] >= 256 && (columns[last] & 0xFF) == 0 &&
         columns[last] == columns[first] + static_cast<int32_t>(last - first) * 256)
    ++last;
  bool whole = byRows && first < last;
  for (size_t i = last; whole && i < columns.size(); ++i) whole = columns[i] < 0;
  if (whole) {
    const int from = (columns[first] >> 8) - 1, to = from + static_cast<int>(last - first);
    for (int r = y0; r < y1; ++r) {
      const int32_t v = fixed(down, r, h);
      if (v >= 0)
        blendRowPair(raster, (v >> 8) - 1, static_cast<uint32_t>(v & 0xFF), from, to, k,
                     target.pixels + static_cast<ptrdiff_t>(r) * target.width + x0 + static_cast<int>(first));
    }
    return;
  }
  auto texel = [&](const uint32_t* row, int tx) -> uint32_t {
    return row && tx >= 0 && tx < w ? row[tx] : 0;
  };
  for (int r = y0; r < y1; ++r) {
    const int32_t v = fixed(down, r, h);
    if (v < 0) continue;
    const int ty = (v >> 8) - 1;
    const auto fy = static_cast<uint32_t>(v & 0xFF);
    const uint32_t* above = ty >= 0 ? pixels + static_cast<ptrdiff_t>(ty) * stride : nullptr;
    const uint32_t* below =
        ty + 1 < h && fy != 0 ? pixels + static_cast<ptrdiff_t>(ty + 1) * stride : nullptr;
    uint32_t* dst = target.pixels + static_cast<ptrdiff_t>(r) * target.width;
    for (int x = x0; x < x1; ++x) {
      const int32_t u = columns[static_cast<size_t>(x - x0)];
      if (u < 0) continue;
      const int tx = (u >> 8) - 1;
      const auto fx = static_cast<uint32_t>(u & 0xFF);
      uint32_t c = fx != 0 ? mix(texel(above, tx), texel(above, tx + 1), fx) : texel(above, tx);
      if (fy != 0)
        c = mix(c, fx != 0 ? mix(texel(below, tx), texel(below, tx + 1), fx) : texel(below, tx), fy);
      if (c == 0) continue;
      if (k < 255) c = scale(c, k);
      dst[x] = c >> 24 == 255 ? c : over(c, dst[x]);
    }
  }
}

}  // namespace

void blendRasterSliced(const Raster& raster, const SliceAxis& across, const SliceAxis& down, float alpha,
                       const PixelTarget& target) {
  sliced(raster, across, down, alpha, target, true);
}

void blendRasterSlicedEachPixel(const Raster& raster, const SliceAxis& across, const SliceAxis& down,
                                float alpha, const PixelTarget& target) {
  sliced(raster, across, down, alpha, target, false);
}

void fillBox(int x0, int y0, int x1, int y1, uint32_t argb, float alpha, const PixelTarget& target) {
  x0 = std::max(0, x0);
  y0 = std::max({0, y0, target.rowBegin});
  x1 = std::min(target.width, x1);
  y1 = std::min({target.height, y1, target.rowEnd});
  if (x0 >= x1 || y0 >= y1) return;
  const auto a = static_cast<uint32_t>(std::lround(((argb >> 24) & 0xFF) * std::clamp(alpha, 0.0f, 1.0f)));
  if (a == 0) return;
  const uint32_t color = scale((argb & 0x00FFFFFFu) | 0xFF000000u, a);  // premultiplied, alpha a
  for (int row = y0; row < y1; ++row) {
    uint32_t* dst = target.pixels + static_cast<ptrdiff_t>(row) * target.width;
    if (a == 255) {
      std::fill(dst + x0, dst + x1, color);
      continue;
    }
    int i = x0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi32(static_cast<int>(color));
    for (; i + 4 <= x1; i += 4) {
      __m128i* d = reinterpret_cast<__m128i*>(dst + i);
      _mm_storeu_si128(d, over4(s, _mm_loadu_si128(d)));
    }
#endif
    for (; i < x1; ++i) dst[i] = over(color, dst[i]);
  }
}

}  // namespace kf
