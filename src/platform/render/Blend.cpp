#include "platform/render/Blend.h"

#include <algorithm>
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

}  // namespace

void blendRaster(const Raster& raster, int x, int y, float alpha, const PixelTarget& target) {
  const int x0 = std::max(0, x), y0 = std::max({0, y, target.rowBegin});
  const int x1 = std::min(target.width, x + raster.width);
  const int y1 = std::min({target.height, y + raster.height, target.rowEnd});
  if (x0 >= x1 || y0 >= y1) return;
  const auto k = static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
  if (k == 0) return;
  const uint32_t* pixels = raster.pixels();
  const int stride = raster.stridePixels();
  for (int row = y0; row < y1; ++row) {
    const int sy = row - y;
    const uint32_t* src = pixels + static_cast<ptrdiff_t>(sy) * stride + (x0 - x);
    uint32_t* dst = target.pixels + static_cast<ptrdiff_t>(row) * target.width + x0;
    const int n = x1 - x0;
    if (k < 255) {
      blendRowFaded(src, dst, n, k);
      continue;
    }
    // The row's opaque run is copied; only the edges around it are blended.
    const Raster::Span span = raster.opaqueSpan(sy);
    const int copyFrom = std::clamp(span.begin - (x0 - x), 0, n);
    const int copyTo = std::clamp(span.end - (x0 - x), copyFrom, n);
    blendRow(src, dst, copyFrom);
    std::memcpy(dst + copyFrom, src + copyFrom, static_cast<size_t>(copyTo - copyFrom) * 4);
    blendRow(src + copyTo, dst + copyTo, n - copyTo);
  }
}

namespace {

// (a × (256 − w) + b × w) / 256 on all four channels, w in 0..256.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const uint32_t ag = (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return rb | ag;
}

}  // namespace

void blendRasterTransformed(const Raster& raster, const Matrix& toPixels, float alpha,
                            const PixelTarget& target) {
  const auto k = static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
  const double det =
      static_cast<double>(toPixels.a) * toPixels.d - static_cast<double>(toPixels.b) * toPixels.c;
  if (k == 0 || std::abs(det) < 1e-12) return;
  // Output pixels covered, with one pixel of margin for the filtered edge.
  const Rect box =
      toPixels.apply(Rect{0, 0, static_cast<float>(raster.width), static_cast<float>(raster.height)});
  const int x0 = std::max(0, static_cast<int>(std::floor(box.x)) - 1);
  const int y0 = std::max({0, static_cast<int>(std::floor(box.y)) - 1, target.rowBegin});
  const int x1 = std::min(target.width, static_cast<int>(std::ceil(box.right())) + 1);
  const int y1 = std::min({target.height, static_cast<int>(std::ceil(box.bottom())) + 1, target.rowEnd});
  if (x0 >= x1 || y0 >= y1) return;
  // Output to raster, in 16.16 fixed point, stepping per output pixel.
  const Matrix inv = toPixels.inverted();
  constexpr double kOne = 65536.0;
  const auto du = static_cast<int64_t>(std::llround(inv.a * kOne));
  const auto dv = static_cast<int64_t>(std::llround(inv.b * kOne));
  const uint32_t* pixels = raster.pixels();
  const int stride = raster.stridePixels();
  const int w = raster.width, h = raster.height;
  auto texel = [&](int tx, int ty) -> uint32_t {
    if (tx < 0 || ty < 0 || tx >= w || ty >= h) return 0;
    return pixels[static_cast<ptrdiff_t>(ty) * stride + tx];
  };
  for (int row = y0; row < y1; ++row) {
    // Sample at pixel centres; texel centres sit at half-integers too.
    const Point start = inv.apply(Point{static_cast<float>(x0) + 0.5f, static_cast<float>(row) + 0.5f});
    int64_t u = std::llround((static_cast<double>(start.x) - 0.5) * kOne);
    int64_t v = std::llround((static_cast<double>(start.y) - 0.5) * kOne);
    uint32_t* dst = target.pixels + static_cast<ptrdiff_t>(row) * target.width;
    for (int x = x0; x < x1; ++x, u += du, v += dv) {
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

void blendRasterSliced(const Raster& raster, const SliceAxis& across, const SliceAxis& down, float alpha,
                       const PixelTarget& target) {
  const auto k = static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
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
    } else {
      for (int i = x0; i < x1; ++i) dst[i] = over(color, dst[i]);
    }
  }
}

}  // namespace kf
