#include "plugin/stretch_sample.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "plugin/data_stretch.h"
#include "plugin/level_choice.h"
#include "plugin/block_source.h"
#include "plugin/reduced_images.h"
#include "plugin/sample_values.h"

namespace {

constexpr uint64_t kMaxSampleBytes = uint64_t(8) << 20;
constexpr uint64_t kWholeImage = uint64_t(256) << 10;
// Values the percentiles are taken over at most: every so many pixels of
// what was decoded. Far more than the 2nd and 98th percentiles need.
constexpr uint64_t kMaxValues = uint64_t(1) << 16;
// A reduced image this large (256 x 256) still shows the raster's values.
constexpr int32_t kSampleSide = 256;
// Rows read from each strip at least, where strips are too large to read whole.
constexpr uint64_t kMinStripRows = 64;

// As the block source reads it: a strip of 0 rows, or more than the image, is the image.
uint32_t RowsPerStrip(TIFF* tif) {
  uint32_t rps = 0, height = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  return rps == 0 || rps > height ? std::max<uint32_t>(height, 1) : rps;
}

// Samples the reduced image a 256 x 256 view of the whole raster would
// show, through a handle of its own; false when the file has none or it
// yields nothing.
bool SampleReducedImage(const char* path, TIFF* tif, const std::vector<ReducedImage>& levels, const PixelModel& model,
                        uint64_t budget, std::vector<double>* values) {
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  std::vector<LevelSize> sizes;
  for (const ReducedImage& level : levels) sizes.push_back(LevelSize{level.width, level.height, true});
  if (width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX)) return false;
  const LevelChoice choice = ChooseLevel(sizes, width, height, 0, int32_t(width), 0, int32_t(height), kSampleSide, kSampleSide);
  if (choice.level < 0) return false;
  const ReducedImage& best = levels[std::size_t(choice.level)];
  const ImageLocation where = LocationOf(path, best);
  TiffHandle other = OpenImageHandle(where, best.model.setting, &best.proof);
  if (!other || BlocksOutsideTheFile(other.get()) != nullptr) return false;
  std::string why;
  std::unique_ptr<BlockSource> source = OpenBlockSource(where, other.get(), best.model, &why);
  if (!source) return false;
  const std::size_t before = values->size();
  SampleValues(*source, model, budget, RowsPerStrip(other.get()), values);
  return values->size() > before;
}

}  // namespace

uint64_t SampleBudget(const BlockLayout& full) {
  // A block row holds a tile's width: the image holds blocksAcross of them.
  const uint64_t rowsAcross = full.kind == BlockLayout::Kind::kTiles ? full.blocksAcross : 1;
  const uint64_t imageBytes = full.rowBytes * rowsAcross * full.height;
  return std::min(kMaxSampleBytes, std::max(imageBytes / 16, std::min(imageBytes, kWholeImage)));
}

void SampleValues(BlockSource& source, const PixelModel& model, uint64_t budget, uint32_t rowsPerStrip,
                  std::vector<double>* values) {
  const BlockLayout& l = source.Layout();
  // A row is read whole whatever the budget: rows wider than the most a
  // sample may decode give none.
  if (l.width == 0 || l.height == 0 || l.rowBytes == 0 || l.rowBytes > kMaxSampleBytes || l.pixelBits == 0 ||
      model.srcBits == 0)
    return;
  // Colour data in planes decodes a plane for each of red, green and blue:
  // the budget is shared among them.
  const unsigned bands = model.StretchBands();
  const unsigned planesRead = l.planes > 1 ? std::min<unsigned>(bands, l.planes) : 1;
  if (planesRead < (l.planes > 1 ? bands : 1)) return;
  budget /= planesRead;
  const bool rowSource = l.kind == BlockLayout::Kind::kRows;
  // Units: blocks; for a source of rows, single rows where it reaches any
  // row directly, else strips read from their first row.
  const uint32_t unitRows = rowSource ? (l.seekable ? 1 : std::max<uint32_t>(1, rowsPerStrip)) : l.blockLength;
  const uint64_t across = rowSource ? 1 : l.blocksAcross;
  const uint64_t down = rowSource ? (uint64_t(l.height) + unitRows - 1) / unitRows : l.blocksDown;
  const uint64_t units = across * down;
  if (units == 0) return;
  const uint64_t unitBytes = l.rowBytes * unitRows;
  uint64_t picked, take;
  if (unitBytes <= budget) {
    picked = std::min(units, budget / unitBytes);
    take = unitRows;
  } else {
    picked = std::min(units, std::max<uint64_t>(1, budget / (l.rowBytes * kMinStripRows)));
    take = std::clamp<uint64_t>(budget / (picked * l.rowBytes), 1, unitRows);
  }
  picked = std::max<uint64_t>(picked, 1);
  // Evenly spaced down and across, as near a square grid as the blocks allow.
  uint64_t pickedDown = picked, pickedAcross = 1;
  if (across > 1) {
    pickedDown = std::clamp<uint64_t>(uint64_t(std::llround(std::sqrt(double(picked) * double(down) / double(across)))),
                                      1, down);
    pickedAcross = std::clamp<uint64_t>(picked / pickedDown, 1, across);
  }
  const uint64_t blockColumns = rowSource ? l.width : l.blockWidth;
  const uint64_t planned = pickedDown * pickedAcross * take * blockColumns;
  const uint64_t every = std::max<uint64_t>(1, (planned + kMaxValues - 1) / kMaxValues);
  const uint64_t held = l.rowBytes * 8 / l.pixelBits;  // columns a decoded row holds
  const unsigned perPixel = std::max<unsigned>(1, l.pixelBits / model.srcBits);
  if (planesRead == 1 && perPixel < bands) return;
  const unsigned bits = model.srcBits;
  const uint64_t planeBytes = l.rowBytes * take;
  std::vector<uint8_t> buffer(std::size_t(planeBytes * planesRead));
  double pixel[3];
  uint64_t seen = 0;  // pixels passed, for taking every `every`-th
  for (uint64_t j = 0; j < pickedDown; ++j) {
    const uint64_t d = (2 * j + 1) * down / (2 * pickedDown);
    for (uint64_t i = 0; i < pickedAcross; ++i) {
      const uint64_t a = (2 * i + 1) * across / (2 * pickedAcross);
      const uint64_t top = d * unitRows;
      uint64_t rows = std::min<uint64_t>(take, rowSource ? l.height - top : l.RowsIn(uint32_t(d)));
      std::memset(buffer.data(), 0, buffer.size());
      bool decoded = true;
      for (uint16_t plane = 0; plane < planesRead; ++plane) {
        uint8_t* out = buffer.data() + plane * planeBytes;
        if (rowSource) {
          for (uint64_t r = 0; r < rows; ++r)
            if (!source.Decode(plane, uint32_t(top + r), 0, 1, out + r * l.rowBytes)) rows = r;
        } else if (!source.Decode(plane, uint32_t(d), uint32_t(a), uint32_t(rows), out)) {
          decoded = false;  // a block libtiff cannot read gives no values
        }
      }
      if (!decoded) continue;
      const uint64_t x0 = rowSource ? 0 : a * l.blockWidth;
      const uint64_t columns = std::min({blockColumns, uint64_t(l.width) - x0, held});
      for (uint64_t r = 0; r < rows; ++r) {
        const uint8_t* row = buffer.data() + r * l.rowBytes;
        for (uint64_t c = (every - seen % every) % every; c < columns; c += every) {
          // A pixel takes part only when every band of it is valid.
          bool valid = true;
          for (unsigned b = 0; b < bands && valid; ++b) {
            pixel[b] = planesRead > 1 ? SampleValue(row + b * planeBytes, c, bits, model.sampleFormat)
                                      : SampleValue(row, c * perPixel + b, bits, model.sampleFormat);
            valid = IsValidValue(model.stretch[b], pixel[b]);
          }
          if (valid) values->insert(values->end(), pixel, pixel + bands);
        }
        seen += columns;
      }
    }
  }
}

void CompleteDataModel(const char* path, TIFF* tif, BlockSource& source, const std::vector<ReducedImage>& overviews,
                       PixelModel* model) {
  const std::string noData = NoDataText(tif);
  if (!noData.empty()) SetNoData(noData.data(), noData.size(), model);
  const uint64_t budget = SampleBudget(source.Layout());
  std::vector<double> values;
  if (!SampleReducedImage(path, tif, overviews, *model, budget, &values))
    SampleValues(source, *model, budget, RowsPerStrip(tif), &values);
  DecideStretch(values, model);
}
