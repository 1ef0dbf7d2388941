#include "plugin/level_choice.h"

#include <algorithm>

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

SourceAxis SourceAxis::Steps(int64_t first, int64_t step, int64_t count) {
  SourceAxis a;
  a.first = first;
  a.step = step;
  a.count = count;
  return a;
}

SourceAxis SourceAxis::Fraction(int64_t origin, int64_t span, int64_t count, uint64_t levelSize, uint64_t imageSize) {
  SourceAxis a;
  a.first = origin;
  a.count = count;
  a.fractional = true;
  a.span = span;
  a.levelSize = levelSize;
  a.imageSize = imageSize;
  return a;
}

int64_t SourceAxis::At(int64_t k) const {
  if (!fractional) return first + step * k;
  // Fractions are built only over zones inside the image: never negative.
  const uint64_t image = uint64_t(first) + uint64_t(k) * uint64_t(span) / uint64_t(count);
  return int64_t(image * levelSize / imageSize);
}

int64_t SourceAxis::Lowest() const { return count <= 0 ? first : std::min(At(0), At(count - 1)); }
int64_t SourceAxis::Highest() const { return count <= 0 ? first : std::max(At(0), At(count - 1)); }

int64_t SourceAxis::LastIn(int64_t lo, int64_t hi) const {
  if (count <= 0 || lo >= hi) return -1;
  if (fractional) {
    // Never decreasing: the last k whose index is below hi.
    int64_t a = 0, b = count;  // At(k) < hi for k < a; not for k >= b
    while (a < b) {
      const int64_t m = a + (b - a) / 2;
      if (At(m) < hi)
        a = m + 1;
      else
        b = m;
    }
    if (a == 0) return -1;
    const int64_t r = At(a - 1);
    return r >= lo ? r : -1;
  }
  if (step == 0) return first >= lo && first < hi ? first : -1;
  int64_t kFirst, kLast;
  if (step > 0) {
    kFirst = std::max<int64_t>(0, CeilDiv(lo - first, step));
    kLast = std::min<int64_t>(count - 1, FloorDiv(hi - 1 - first, step));
    return kFirst <= kLast ? first + kLast * step : -1;
  }
  // Rows going up: the lowest one in the block is the first visited there.
  kFirst = std::max<int64_t>(0, CeilDiv(hi - 1 - first, step));
  kLast = std::min<int64_t>(count - 1, FloorDiv(lo - first, step));
  return kFirst <= kLast ? first + kFirst * step : -1;
}

LevelChoice ChooseLevel(const std::vector<LevelSize>& levels, uint32_t width, uint32_t height, int32_t x0, int32_t x1,
                        int32_t y0, int32_t y1, int32_t w, int32_t h) {
  LevelChoice c;
  if (int64_t(w) == int64_t(width)) {
    // Row for row: x0, x1 and y1 are not consulted.
    c.columns = SourceAxis::Steps(0, 1, w);
    c.rows = SourceAxis::Steps(y0, 1, h);
    return c;
  }
  const int64_t spanX = int64_t(x1) - x0, spanY = int64_t(y1) - y0;
  const int64_t sx = w > 0 ? spanX / w : 0, sy = h > 0 ? spanY / h : 0;
  c.columns = SourceAxis::Steps(x0, sx, w);
  c.rows = SourceAxis::Steps(y0, sy, h);
  const bool inside = x0 >= 0 && y0 >= 0 && x1 > x0 && y1 > y0 && uint32_t(x1) <= width && uint32_t(y1) <= height;
  if (!inside || sx < 2 || sy < 2) return c;
  // Coarsest first: fewest pixels, then narrowest.
  int best = -1;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const LevelSize& l = levels[i];
    if (!l.usable || l.width == 0 || l.height == 0 || l.width >= width || l.height >= height) continue;
    // As many level pixels across the zone as the bitmap has, both ways.
    if (uint64_t(l.width) * uint64_t(spanX) < uint64_t(width) * uint64_t(w) ||
        uint64_t(l.height) * uint64_t(spanY) < uint64_t(height) * uint64_t(h))
      continue;
    if (best < 0 || uint64_t(l.width) * l.height < uint64_t(levels[best].width) * levels[best].height) best = int(i);
  }
  if (best < 0) return c;
  c.level = best;
  c.columns = SourceAxis::Fraction(x0, spanX, w, levels[best].width, width);
  c.rows = SourceAxis::Fraction(y0, spanY, h, levels[best].height, height);
  return c;
}
