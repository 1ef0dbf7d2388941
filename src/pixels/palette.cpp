/*
 * Builds the host palette for rasters of 8 bits or fewer: a grey ramp (reversed when white comes
 * first) or the file's ColorMap reduced to 8 bits, then the number of entries the host should use.
 * That count starts at 2, 4, 16 or 256 by depth and is trimmed of trailing black entries.
 */
#include "pixels/palette.h"

#include <cstring>

namespace {

bool IsBlack(const TPaletteEntry& e) { return e.Blue == 0 && e.Green == 0 && e.Red == 0 && e.Reserved == 0; }

void SetEntry(TPaletteEntry& e, uint8_t red, uint8_t green, uint8_t blue) {
  e.Blue = blue;
  e.Green = green;
  e.Red = red;
  e.Reserved = 0;
}

}  // namespace

void ReadPalette(TIFF* tiff, const PixelModel& model, TPaletteEntry* palette, int32_t* count) {
  const int32_t depth = model.depth;
  // Deeper rasters get no palette: the count is 0 and the array is left untouched.
  if (depth > 8) {
    *count = 0;
    return;
  }
  // Entries no rule fills stay black.
  std::memset(palette, 0, 256 * sizeof(TPaletteEntry));

  if (model.palette == PaletteKind::kGrey) {
    const bool white0 = model.paletteInverted;
    if (depth == 1) {
      SetEntry(palette[0], white0 ? 255 : 0, white0 ? 255 : 0, white0 ? 255 : 0);
      SetEntry(palette[1], white0 ? 0 : 255, white0 ? 0 : 255, white0 ? 0 : 255);
    } else {
      for (int i = 0; i < 256; ++i) {
        const uint8_t v = uint8_t(white0 ? 255 - i : i);
        SetEntry(palette[i], v, v, v);
      }
    }
  } else if (model.palette == PaletteKind::kColormap && model.paletteBits >= 1 && model.paletteBits <= 8) {
    // libtiff sizes the map 2^BitsPerSample, which may be fewer entries than the depth indexes.
    const int n = 1 << model.paletteBits;
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue) {
      bool wide = false;
      // Any value of 256 or more marks 16-bit entries, taken by their top byte (65535 >> 8 = 255);
      // otherwise the values are used as 8-bit.
      for (int i = 0; i < n && !wide; ++i) wide = red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
      const int shift = wide ? 8 : 0;
      for (int i = n - 1; i >= 0; --i)
        SetEntry(palette[i], uint8_t(red[i] >> shift), uint8_t(green[i] >> shift), uint8_t(blue[i] >> shift));
    }
  }

  int32_t c = 256;
  if (depth == 1)
    c = 2;
  else if (depth == 2)
    c = 4;
  else if (depth == 4)
    c = 16;

  int32_t firstBlack = -1;
  for (int32_t i = 0; i < c; ++i) {
    if (IsBlack(palette[i])) {
      firstBlack = i;
      break;
    }
  }
  // Trimming keeps the first black entry. For example, with 16 entries where 3 through 15 are
  // black, c falls from 16 to 4. A palette whose entry 0 is black keeps its full count.
  if (firstBlack > 0)
    while (c - 1 > firstBlack && IsBlack(palette[c - 1])) --c;
  *count = c;
}
