// Which image a zone's pixels come from (the image itself or one of its
// overviews) and which of its columns and rows each output pixel shows.
#ifndef ZELTO_LEVEL_CHOICE_H
#define ZELTO_LEVEL_CHOICE_H

#include <cstdint>
#include <vector>

// The source index (column or row) of each output index k of one direction.
// Whole-number steps: first + step * k. Fractional: output k of a zone
// [origin, origin + span) shown over count pixels stands for image index
// origin + floor(k * span / count), which in a level levelSize wide of an
// image imageSize wide is floor(that * levelSize / imageSize). Exact
// integer arithmetic: no drift however wide the zone.
struct SourceAxis {
  int64_t first = 0;
  int64_t step = 1;
  int64_t count = 0;
  bool fractional = false;
  int64_t span = 0;
  uint64_t levelSize = 1, imageSize = 1;

  static SourceAxis Steps(int64_t first, int64_t step, int64_t count);
  static SourceAxis Fraction(int64_t origin, int64_t span, int64_t count, uint64_t levelSize, uint64_t imageSize);

  int64_t At(int64_t k) const;
  // The smallest and largest index the axis visits (first and last when count is 0).
  int64_t Lowest() const;
  int64_t Highest() const;
  // The visited index in [lo, hi) lowest in the image (highest in value),
  // or -1 when none is.
  int64_t LastIn(int64_t lo, int64_t hi) const;
};

struct LevelSize {
  uint32_t width = 0, height = 0;
  bool usable = true;  // false: passed over (it cannot serve)
};

struct LevelChoice {
  int level = -1;  // index into the overviews; -1: the image itself
  SourceAxis columns, rows;
};

// Pure. `levels`: the image's overviews (any order); the zone
// [x0, x1) x [y0, y1) of an image width x height shown in a bitmap w x h.
// A bitmap as wide as the image is read row for row, rows y0 on, from the
// image. Otherwise the whole-number steps (x1 - x0) div w and (y1 - y0) div h
// pick the image's pixels, unless both are 2 or more and the zone lies
// inside the image: then the coarsest usable overview with at least as many
// pixels across the zone as the bitmap, both ways, serves, each output pixel
// showing the overview pixel over the image position the zone puts it at.
LevelChoice ChooseLevel(const std::vector<LevelSize>& levels, uint32_t width, uint32_t height, int32_t x0, int32_t x1,
                        int32_t y0, int32_t y1, int32_t w, int32_t h);

#endif
