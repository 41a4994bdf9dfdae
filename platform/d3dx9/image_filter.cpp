// Resampling filters of the D3DX images. Each axis gets a list of source taps and weights per
// destination pixel, then the image is filtered along x and then along y, in floats.
//   point     the source pixel under the destination pixel's centre
//   linear    bilinear between the two source pixels around that centre
//   triangle  a tent as wide as the scale factor (at least one pixel): smooth minification
//   box       the mean of the source area the destination pixel covers (2 x 2 for a mip level)
#include "platform/d3dx9/image.h"

#include <algorithm>
#include <cmath>

namespace d3dx {
namespace {

struct Tap {
  UINT index;
  float weight;
};
struct Taps {
  std::vector<UINT> start;  // per destination pixel: first tap in `taps`, and one end entry
  std::vector<Tap> taps;
};

// Maps any source coordinate into 0..size-1 by clamping or mirroring.
UINT EdgeIndex(long i, UINT size, bool mirror) {
  const long n = long(size);
  if (mirror && n > 1) {
    const long period = 2 * n;
    i %= period;
    if (i < 0) i += period;
    return UINT(i < n ? i : period - 1 - i);
  }
  return UINT(std::clamp(i, 0L, n - 1));
}

Taps AxisTaps(UINT srcSize, UINT dstSize, DWORD kind, bool mirror) {
  Taps t;
  const double scale = double(srcSize) / dstSize;
  for (UINT x = 0; x < dstSize; ++x) {
    t.start.push_back(UINT(t.taps.size()));
    const double centre = (x + 0.5) * scale;
    const size_t first = t.taps.size();
    if (kind == D3DX_FILTER_POINT) {
      t.taps.push_back({EdgeIndex(long(std::floor(centre)), srcSize, mirror), 1.f});
    } else if (kind == D3DX_FILTER_LINEAR) {
      const double p = centre - 0.5;
      const long i0 = long(std::floor(p));
      const float f = float(p - i0);
      t.taps.push_back({EdgeIndex(i0, srcSize, mirror), 1.f - f});
      t.taps.push_back({EdgeIndex(i0 + 1, srcSize, mirror), f});
    } else if (kind == D3DX_FILTER_BOX) {
      const double half = std::max(scale, 1.0) / 2;
      const double lo = centre - half, hi = centre + half;
      for (long i = long(std::floor(lo)); double(i) < hi; ++i) {
        const double overlap = std::min(hi, double(i + 1)) - std::max(lo, double(i));
        if (overlap > 1e-9) t.taps.push_back({EdgeIndex(i, srcSize, mirror), float(overlap)});
      }
    } else {  // triangle
      const double radius = std::max(scale, 1.0);
      for (long i = long(std::floor(centre - radius)); double(i) <= centre + radius; ++i) {
        const double w = 1.0 - std::fabs(i + 0.5 - centre) / radius;
        if (w > 1e-9) t.taps.push_back({EdgeIndex(i, srcSize, mirror), float(w)});
      }
    }
    float sum = 0;
    for (size_t k = first; k < t.taps.size(); ++k) sum += t.taps[k].weight;
    for (size_t k = first; k < t.taps.size(); ++k) t.taps[k].weight /= sum;
  }
  t.start.push_back(UINT(t.taps.size()));
  return t;
}

}  // namespace

void Resample(const FloatImage& src, UINT w, UINT h, DWORD filter, FloatImage* dst) {
  DWORD kind = filter & 0xFF;
  if (kind == D3DX_FILTER_NONE) {
    dst->Resize(w, h);
    for (UINT y = 0; y < std::min(h, src.height); ++y)
      std::copy_n(src.Pixel(0, y), size_t(std::min(w, src.width)) * 4, dst->Pixel(0, y));
    return;
  }
  if (src.width == w && src.height == h) {
    *dst = src;
    return;
  }
  if (kind < D3DX_FILTER_POINT || kind > D3DX_FILTER_BOX) kind = D3DX_FILTER_TRIANGLE;
  const Taps tx = AxisTaps(src.width, w, kind, filter & D3DX_FILTER_MIRROR_U);
  const Taps ty = AxisTaps(src.height, h, kind, filter & D3DX_FILTER_MIRROR_V);

  FloatImage across;  // filtered along x: w x src.height
  across.Resize(w, src.height);
  for (UINT y = 0; y < src.height; ++y) {
    for (UINT x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (UINT k = tx.start[x]; k < tx.start[x + 1]; ++k) {
        const float* p = src.Pixel(tx.taps[k].index, y);
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * tx.taps[k].weight;
      }
      std::copy_n(acc, 4, across.Pixel(x, y));
    }
  }
  dst->Resize(w, h);
  for (UINT y = 0; y < h; ++y) {
    float* out = dst->Pixel(0, y);
    for (UINT k = ty.start[y]; k < ty.start[y + 1]; ++k) {
      const float* row = across.Pixel(0, ty.taps[k].index);
      const float weight = ty.taps[k].weight;
      for (size_t i = 0; i < size_t(w) * 4; ++i) out[i] += row[i] * weight;
    }
  }
}

}  // namespace d3dx
