#include "reader/block_source.h"
#include "pixels/data_stretch.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "pixels/pixel_convert.h"
#include "reader/block_cache.h"
#include "reader/keep_policy.h"
#include "reader/test_seams.h"

namespace {

std::atomic<uint64_t> gDecodes{0};
std::atomic<uint64_t> gStoredColumnReads{0};
std::atomic<uint64_t> gPassedOver{0};

// Any one buffer a header can make us allocate: larger layouts are refused.
constexpr uint64_t kMaxBuffer = uint64_t(1) << 30;

// Products of header values, saturating instead of wrapping.
uint64_t Mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// Rows one by one with TIFFReadScanline. Uncompressed rows are read where
// they lie; compressed ones decode only forward from the strip's first row,
// so a decoder goes on from where it stands when that is behind the row.
// Each plane has up to two decoders (the second opened when going back up
// would lose the first one's place further down). A strip that fails is
// not decoded again past the row where it failed: a broken strip costs one
// decode, not one per row. (For uncompressed and PackBits strips, and
// compressed strips too large to decode whole.)
class ScanlineSource : public BlockSource {
 public:
  ScanlineSource(const BlockLayout& layout, const ImageLocation& where, TIFF* tif, const PixelModel& model,
                 uint32_t rowsPerStrip)
      : BlockSource(layout, tif), where_(where), first_(tif), model_(model), rowsPerStrip_(rowsPerStrip) {}

  // Gives every plane its decoder: planes after the first read through
  // handles of their own, which must read the same image.
  bool Open(std::string* why) {
    uint16_t photometric = PHOTOMETRIC_MINISBLACK, fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(first_, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(first_, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(first_, TIFFTAG_BITSPERSAMPLE, &sampleBits_);
    // Subsampled YCbCr rows are not rows of pixels as stored: libtiff's.
    rawRows_ = layout_.seekable && photometric != PHOTOMETRIC_YCBCR;
    reverseBits_ = fillOrder == FILLORDER_LSB2MSB;  // our handles read in the default order
    decoders_.assign(layout_.seekable ? 1 : layout_.planes, {});
    decoders_[0].push_back(Decoder{first_});
    for (std::size_t p = 1; p < decoders_.size(); ++p) {
      TIFF* tif = OpenSame(true);
      if (tif == nullptr) {
        *why = "the file changed while it was opened";
        return false;
      }
      decoders_[p].push_back(Decoder{tif});
    }
    return true;
  }

 protected:
  int64_t StoredBlock(TIFF* tif, uint16_t plane, uint32_t row, uint32_t) const override {
    return TIFFComputeStrip(tif, row, plane);
  }
  bool DecodeBlock(uint16_t plane, uint32_t row, uint32_t, uint32_t, uint8_t* out) override {
    if (layout_.seekable) {
      // Rows one after another come from libtiff's read of their whole strip
      // (of the first plane only: libtiff holds one strip at a time).
      const bool next = plane == 0 && row == lastStored_ + 1;
      if (plane == 0) lastStored_ = row;
      return (!next && ReadStoredRow(plane, row, out)) || TIFFReadScanline(first_, out, row, plane) >= 0;
    }
    const uint32_t stripStart = row - row % rowsPerStrip_;
    const uint64_t strip = uint64_t(plane) * layout_.height + stripStart;
    const auto failed = failedAt_.find(strip);
    if (failed != failedAt_.end() && row >= failed->second) return false;
    Decoder& d = Pick(plane, row);
    // Start where the decoder stands when it is behind us in the same strip,
    // else at the strip's first row, and throw away the rows in between.
    const uint32_t from = Behind(d, row) ? d.next : stripStart;
    if (from < row && skip_.size() < layout_.rowBytes) skip_.resize(layout_.rowBytes);
    gPassedOver.fetch_add(row - from, std::memory_order_relaxed);
    for (uint32_t r = from; r <= row; ++r) {
      if (TIFFReadScanline(d.tif, r == row ? out : skip_.data(), r, plane) < 0) {
        d.next = kUnknown;
        failedAt_[strip] = r;
        return false;
      }
      d.next = r + 1;
    }
    return true;
  }

 private:
  static constexpr uint32_t kUnknown = UINT32_MAX;
  static constexpr std::size_t kDecodersPerPlane = 2;
  struct Decoder {
    TIFF* tif;
    uint32_t next = kUnknown;  // the row the decoder stands before
    uint64_t used = 0;
  };

  // An uncompressed row read alone, where it lies, with libtiff's own file
  // calls and made as libtiff makes it (bits reversed for the other fill
  // order, samples swapped for the other byte order): libtiff reads the
  // whole strip of a row it is asked for (no file is mapped), eight times
  // what a zone at step 8 takes. False when the row is not all in its strip
  // as stored (libtiff then says why), or the file does not give it.
  bool ReadStoredRow(uint16_t plane, uint32_t row, uint8_t* out) {
    return ReadStored(plane, row, 0, layout_.rowBytes, out);
  }

 public:
  bool ReadColumns(uint32_t row, uint32_t first, uint32_t count, uint8_t* out) override {
    const uint64_t pixelBytes = layout_.pixelBits / 8;
    if (layout_.planes != 1 || layout_.pixelBits == 0 || layout_.pixelBits % 8 != 0 ||
        uint64_t(first) + count > layout_.columnsHeld)
      return false;
    if (!ReadStored(0, row, first * pixelBytes, count * pixelBytes, out)) return false;
    gStoredColumnReads.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

 private:
  // Bytes [from, from + bytes) of an uncompressed row, where they lie.
  bool ReadStored(uint16_t plane, uint32_t row, uint64_t from, uint64_t bytes, uint8_t* out) {
    if (!rawRows_ || from + bytes > layout_.rowBytes) return false;
    const uint32_t strip = TIFFComputeStrip(first_, row, plane);
    int err = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(first_, strip, &err);
    if (err != 0) return false;
    const uint64_t count = TIFFGetStrileByteCountWithErr(first_, strip, &err);
    const uint64_t within = uint64_t(row % rowsPerStrip_) * layout_.rowBytes;
    if (err != 0 || offset == 0 || count < within + layout_.rowBytes || offset > UINT64_MAX - within - from)
      return false;
    const toff_t at = toff_t(offset + within + from);
    thandle_t file = TIFFClientdata(first_);
    if (TIFFGetSeekProc(first_)(file, at, SEEK_SET) != at ||
        TIFFGetReadProc(first_)(file, out, tmsize_t(bytes)) != tmsize_t(bytes))
      return false;
    if (reverseBits_) TIFFReverseBits(out, tmsize_t(bytes));
    if (TIFFIsByteSwapped(first_)) {
      switch (sampleBits_) {
        case 16:
          TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(out), tmsize_t(bytes / 2));
          break;
        case 24:
          TIFFSwabArrayOfTriples(out, tmsize_t(bytes / 3));
          break;
        case 32:
          TIFFSwabArrayOfLong(reinterpret_cast<uint32_t*>(out), tmsize_t(bytes / 4));
          break;
        case 64:
        case 128:
          TIFFSwabArrayOfLong8(reinterpret_cast<uint64_t*>(out), tmsize_t(bytes / 8));
          break;
        default:
          break;
      }
    }
    return true;
  }

  bool Behind(const Decoder& d, uint32_t row) const {
    return d.next != kUnknown && d.next >= row - row % rowsPerStrip_ && d.next <= row;
  }

  // The decoder standing closest behind the row; else one that stands
  // nowhere below it; else a second one, opened now; else the one used
  // least recently.
  Decoder& Pick(uint16_t plane, uint32_t row) {
    std::vector<Decoder>& ds = decoders_[plane];
    Decoder* best = nullptr;
    for (Decoder& d : ds)
      if (Behind(d, row) && (best == nullptr || d.next > best->next)) best = &d;
    if (best == nullptr) {
      for (Decoder& d : ds)
        if ((d.next == kUnknown || d.next <= row) && (best == nullptr || d.used < best->used)) best = &d;
    }
    if (best == nullptr && ds.size() < kDecodersPerPlane) {
      if (TIFF* tif = OpenSame(false)) {
        ds.push_back(Decoder{tif});
        best = &ds.back();
      }
    }
    if (best == nullptr) {
      best = &ds[0];
      for (Decoder& d : ds)
        if (d.used < best->used) best = &d;
    }
    best->used = ++clock_;
    return *best;
  }

  // A handle of our own on the file, proven to read the image the first
  // does; one that only saves time gives way when files run short.
  TIFF* OpenSame(bool needed) {
    TiffHandle tif = needed ? OpenImageHandle(where_, model_.setting, nullptr, first_)
                            : OpenHelperHandle(where_, model_.setting, first_);
    if (!tif) return nullptr;
    owned_.push_back(std::move(tif));
    return owned_.back().get();
  }

  ImageLocation where_;
  TIFF* first_;
  PixelModel model_;
  uint32_t rowsPerStrip_;
  bool rawRows_ = false, reverseBits_ = false;
  int64_t lastStored_ = -2;  // the uncompressed row of the first plane read last
  uint16_t sampleBits_ = 1;
  std::vector<std::vector<Decoder>> decoders_;  // per plane
  std::vector<TiffHandle> owned_;
  std::vector<uint8_t> skip_;  // rows decoded only to move forward
  uint64_t clock_ = 0;
  std::map<uint64_t, uint32_t> failedAt_;  // (plane, strip) -> the row its decoding failed at
};

class StripSource : public BlockSource {
 public:
  StripSource(const BlockLayout& layout, TIFF* tif) : BlockSource(layout, tif, kOtherHandlesToo), tif_(tif) {}

 protected:
  int64_t StoredBlock(TIFF* tif, uint16_t plane, uint32_t down, uint32_t) const override {
    return TIFFComputeStrip(tif, down * layout_.blockLength, plane);
  }
  bool DecodeBlock(uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out) override {
    return DecodeBlockOn(tif_, plane, down, across, rows, out);
  }
  bool DecodeBlockOn(TIFF* tif, uint16_t plane, uint32_t down, uint32_t, uint32_t rows, uint8_t* out) override {
    const uint32_t strip = TIFFComputeStrip(tif, down * layout_.blockLength, plane);
    return TIFFReadEncodedStrip(tif, strip, out, tmsize_t(uint64_t(rows) * layout_.rowBytes)) >= 0;
  }

 private:
  TIFF* tif_;
};

class TileSource : public BlockSource {
 public:
  TileSource(const BlockLayout& layout, TIFF* tif) : BlockSource(layout, tif, kOtherHandlesToo), tif_(tif) {}

 protected:
  int64_t StoredBlock(TIFF* tif, uint16_t plane, uint32_t down, uint32_t across) const override {
    return TIFFComputeTile(tif, across * layout_.blockWidth, down * layout_.blockLength, 0, plane);
  }
  bool DecodeBlock(uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out) override {
    return DecodeBlockOn(tif_, plane, down, across, rows, out);
  }
  bool DecodeBlockOn(TIFF* tif, uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out) override {
    const uint32_t tile = TIFFComputeTile(tif, across * layout_.blockWidth, down * layout_.blockLength, 0, plane);
    return TIFFReadEncodedTile(tif, tile, out, tmsize_t(uint64_t(rows) * layout_.rowBytes)) >= 0;
  }

 private:
  TIFF* tif_;
};

// libtiff's RGBA interface, for what only it renders right: subsampled and
// referenced YCbCr, old-style JPEG. Rows come in file order, whatever the
// Orientation tag says, as every other source gives them.
class RgbaSource : public BlockSource {
 public:
  // rowsPerStrip: 0 for tiles; a strip may be read in several bands.
  RgbaSource(const BlockLayout& layout, const ImageLocation& where, TIFF* tif, bool oldJpeg, uint32_t rowsPerStrip)
      : BlockSource(layout, tif),
        where_(where),
        first_(tif),
        tif_(tif),
        oldJpeg_(oldJpeg),
        rowsPerStrip_(rowsPerStrip) {}
  ~RgbaSource() override { End(); }

  bool Begin(char emsg[1024]) {
    // Not stopping at decoding errors, as TIFFReadRGBAStrip and
    // TIFFReadRGBATile do: what was decoded before the error shows.
    if (!TIFFRGBAImageOK(tif_, emsg) || !TIFFRGBAImageBegin(&image_, tif_, 0, emsg)) return false;
    begun_ = true;
    image_.req_orientation = ORIENTATION_TOPLEFT;
    image_.orientation = ORIENTATION_TOPLEFT;
    return true;
  }

 protected:
  int64_t StoredBlock(TIFF* tif, uint16_t, uint32_t down, uint32_t across) const override {
    if (rowsPerStrip_ == 0) return TIFFComputeTile(tif, across * layout_.blockWidth, down * layout_.blockLength, 0, 0);
    // A band of a strip, or a whole strip: the band's last row in the same strip.
    const uint64_t top = uint64_t(down) * layout_.blockLength;
    const uint64_t last = top + layout_.RowsIn(down) - 1;
    if (top / rowsPerStrip_ != last / rowsPerStrip_) return -1;
    return TIFFComputeStrip(tif, uint32_t(top), 0);
  }
  bool DecodeBlock(uint16_t, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out) override {
    if (oldJpeg_) {
      // libtiff's old-style JPEG decoder only goes forward: a handle gives a
      // tile or strip right only when it has decoded none at or after it
      // (bands of one strip each decode that strip from its top). Going back
      // takes a fresh handle.
      const int64_t index = rowsPerStrip_ == 0 ? int64_t(down) * layout_.blocksAcross + across
                                               : int64_t(uint64_t(down) * layout_.blockLength / rowsPerStrip_);
      if (index <= lastDecoded_ && !Reopen()) return false;
      lastDecoded_ = index;
    }
    // A fresh handle that would not begin decodes nothing.
    if (!begun_) return false;
    const uint32_t x = across * layout_.blockWidth;
    const uint32_t y = down * layout_.blockLength;
    const uint32_t w = std::min(layout_.blockWidth, layout_.width - x);
    image_.row_offset = int(y);
    image_.col_offset = int(x);
    if (w == layout_.blockWidth) return TIFFRGBAImageGet(&image_, reinterpret_cast<uint32_t*>(out), w, rows) != 0;
    // An edge tile comes w pixels wide; blocks keep the tile's width.
    std::vector<uint32_t> narrow(uint64_t(w) * rows);
    if (TIFFRGBAImageGet(&image_, narrow.data(), w, rows) == 0) return false;
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* dst = out + uint64_t(r) * layout_.rowBytes;
      std::memcpy(dst, narrow.data() + uint64_t(r) * w, uint64_t(w) * 4);
      std::memset(dst + uint64_t(w) * 4, 0, layout_.rowBytes - uint64_t(w) * 4);
    }
    return true;
  }

 private:
  void End() {
    if (begun_) TIFFRGBAImageEnd(&image_);
    begun_ = false;
  }

  bool Reopen() {
    TiffHandle fresh = OpenImageHandle(where_, DecodeSetting::kNone, nullptr, first_);
    char emsg[1024] = "";
    if (!fresh) return false;
    End();
    own_ = std::move(fresh);
    tif_ = own_.get();
    lastDecoded_ = -1;
    return Begin(emsg);
  }

  ImageLocation where_;
  TIFF* first_;  // the raster's handle
  TIFF* tif_;    // the handle decoding: the raster's, or own_
  TiffHandle own_;
  bool oldJpeg_;
  uint32_t rowsPerStrip_;
  int64_t lastDecoded_ = -1;  // the last tile or strip the decoding handle decoded
  TIFFRGBAImage image_{};
  bool begun_ = false;
};

}  // namespace

uint32_t RowsPerStrip(TIFF* tif) {
  uint32_t rps = 0, height = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  return rps == 0 || rps > height ? std::max<uint32_t>(height, 1) : rps;
}

namespace {

std::unique_ptr<BlockSource> OpenRgba(const ImageLocation& where, TIFF* tif, BlockLayout l, std::string* why) {
  l.planes = 1;
  l.pixelBits = 32;
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, tl = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
    if (tw == 0 || tl == 0) {
      *why = "unusable tile size";
      return nullptr;
    }
    l.kind = BlockLayout::Kind::kTiles;
    l.blockWidth = tw;
    l.blockLength = tl;
    l.blocksAcross = uint32_t((uint64_t(l.width) + tw - 1) / tw);
  } else {
    // Strips of rows, each decoded once when it may be kept; taller ones in
    // bands a multiple of the chroma subsampling high (each band then
    // decodes its strip from the top).
    l.kind = BlockLayout::Kind::kStrips;
    l.blockWidth = l.width;
    const uint64_t rowWords = uint64_t(l.width) * 4;
    uint64_t rows = RowsPerStrip(tif);
    const uint64_t limit = std::max<uint64_t>(LargestKeptBlock(BlockCache::Global().Budget()), rowWords);
    if (Mul(rowWords, rows) > limit) rows = std::max<uint64_t>(8, limit / std::max<uint64_t>(rowWords, 1) / 8 * 8);
    l.blockLength = uint32_t(std::min<uint64_t>(rows, RowsPerStrip(tif)));
  }
  l.rowBytes = uint64_t(l.blockWidth) * 4;
  l.columnsHeld = l.width;
  l.blocksDown = uint32_t((uint64_t(l.height) + l.blockLength - 1) / l.blockLength);
  const uint64_t band = Mul(Mul(l.rowBytes, l.blockLength), l.blocksAcross);
  if (l.rowBytes == 0 || l.rowBytes > kMaxBuffer || band > kMaxBuffer) {
    *why = "blocks too large";
    return nullptr;
  }
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const uint32_t rowsPerStrip = l.kind == BlockLayout::Kind::kStrips ? RowsPerStrip(tif) : 0;
  // libtiff's old-style JPEG decoder left inside a strip goes on there when
  // asked for the next one: zoomed-out views showed strips shifted.
  l.wholeBlocks = compression == COMPRESSION_OJPEG;
  auto source = std::make_unique<RgbaSource>(l, where, tif, compression == COMPRESSION_OJPEG, rowsPerStrip);
  char emsg[1024] = "";
  if (!source->Begin(emsg)) {
    *why = emsg;
    return nullptr;
  }
  return source;
}

}  // namespace

uint64_t seams::BlocksDecoded() { return gDecodes.load(std::memory_order_relaxed); }
uint64_t seams::RowsReadInPart() { return gStoredColumnReads.load(std::memory_order_relaxed); }
uint64_t seams::RowsPassedOver() { return gPassedOver.load(std::memory_order_relaxed); }

bool BlockSource::FilledEmpty(TIFF* tif, uint16_t plane, uint32_t down, uint32_t across, uint32_t rows,
                              uint8_t* out) const {
  const int64_t stored = StoredBlock(tif, plane, down, across);
  if (stored < 0 || uint64_t(stored) >= uint64_t(TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif)))
    return false;
  if (TIFFGetStrileOffset(tif, uint32_t(stored)) != 0 && TIFFGetStrileByteCount(tif, uint32_t(stored)) != 0)
    return false;
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* row = out + uint64_t(r) * layout_.rowBytes;
    if (emptyRow_.size() == layout_.rowBytes)
      std::memcpy(row, emptyRow_.data(), emptyRow_.size());
    else
      std::memset(row, 0, layout_.rowBytes);
  }
  return true;
}

bool BlockSource::Decode(uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out) {
  if (FilledEmpty(handle_, plane, down, across, rows, out)) return true;
  gDecodes.fetch_add(1, std::memory_order_relaxed);
  return DecodeBlock(plane, down, across, rows, out);
}

bool BlockSource::DecodeOn(TIFF* tif, uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out) {
  if (FilledEmpty(tif, plane, down, across, rows, out)) return true;
  gDecodes.fetch_add(1, std::memory_order_relaxed);
  return DecodeBlockOn(tif, plane, down, across, rows, out);
}

// GDAL's no-data tag, which libtiff knows by number only: its text, or empty.
std::string NoDataText(TIFF* tif) {
  const TIFFField* field = TIFFFindField(tif, TIFFTAG_GDAL_NODATA, TIFF_ANY);
  if (field == nullptr || TIFFFieldDataType(field) != TIFF_ASCII) return {};
  const char* text = nullptr;
  uint64_t count = 4096;
  if (!TIFFFieldPassCount(field)) {
    if (!TIFFGetField(tif, TIFFTAG_GDAL_NODATA, &text)) return {};
  } else if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
    uint32_t n = 0;
    if (!TIFFGetField(tif, TIFFTAG_GDAL_NODATA, &n, &text)) return {};
    count = std::min<uint64_t>(count, n);
  } else {
    uint16_t n = 0;
    if (!TIFFGetField(tif, TIFFTAG_GDAL_NODATA, &n, &text)) return {};
    count = std::min<uint64_t>(count, n);
  }
  if (text == nullptr) return {};
  return std::string(text, strnlen(text, std::size_t(count)));
}

namespace {

// The sample's bytes as libtiff delivers them (native order), for a value
// already brought to the sample's type; false for types no row holds.
bool EncodeSample(double v, uint16_t bits, uint16_t format, uint64_t* raw) {
  if (format == SAMPLEFORMAT_IEEEFP) {
    if (bits == 32) {
      const float f = float(v);
      uint32_t u = 0;
      std::memcpy(&u, &f, 4);
      *raw = u;
      return true;
    }
    if (bits == 64) {
      std::memcpy(raw, &v, 8);
      return true;
    }
    return false;
  }
  if (bits == 0 || bits > 64) return false;
  // The largest 64-bit integers are 2^63 and 2^64 as doubles, past what a cast takes.
  const uint64_t whole = format == SAMPLEFORMAT_INT ? (v >= 0x1p63 ? uint64_t(INT64_MAX) : uint64_t(int64_t(v)))
                                                    : (v >= 0x1p64 ? UINT64_MAX : uint64_t(v));
  *raw = whole & (bits == 64 ? UINT64_MAX : (uint64_t(1) << bits) - 1);
  return true;
}

}  // namespace

std::vector<uint8_t> NoDataRow(TIFF* tif, const PixelModel& model, const BlockLayout& layout) {
  uint16_t bits = 8, format = SAMPLEFORMAT_UINT;
  if (!model.rgba) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  }
  const std::string text = NoDataText(tif);
  double v = 0;
  // NaN is no value to compare with, but it is what an empty block of floats holds.
  const bool nan = format == SAMPLEFORMAT_IEEEFP && ParseNumber(text.data(), text.size(), &v) && std::isnan(v);
  if (!nan && (!NoDataSampleValue(text.data(), text.size(), bits, format, &v) || v == 0)) return {};
  uint64_t raw = 0;
  if (!EncodeSample(v, bits, format, &raw) || layout.rowBytes == 0) return {};
  std::vector<uint8_t> row(std::size_t(layout.rowBytes), 0);
  const uint64_t samples = layout.rowBytes * 8 / bits;
  if (bits % 8 == 0 && (bits == 8 || bits == 16 || bits == 32 || bits == 64)) {
    const unsigned bytes = bits / 8;
    uint8_t one[8];
    if (bits == 8) one[0] = uint8_t(raw);
    if (bits == 16) {
      const uint16_t x = uint16_t(raw);
      std::memcpy(one, &x, 2);
    }
    if (bits == 32) {
      const uint32_t x = uint32_t(raw);
      std::memcpy(one, &x, 4);
    }
    if (bits == 64) std::memcpy(one, &raw, 8);
    for (uint64_t i = 0; i < samples; ++i) std::memcpy(row.data() + i * bytes, one, bytes);
    return row;
  }
  // Packed samples, first bit highest, as libtiff leaves them.
  if (bits > 16) return {};
  uint8_t one[2] = {uint8_t(raw << (16 - bits) >> 8), uint8_t(raw << (16 - bits))};
  for (uint64_t i = 0; i < samples; ++i) CopyBits(one, 0, row.data(), i * bits, bits);
  return row;
}

const char* BlocksOutsideTheFile(TIFF* tif) {
  const uint64_t fileSize = uint64_t(TIFFGetSizeProc(tif)(TIFFClientdata(tif)));
  const uint64_t blocks = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  if (blocks == 0 || !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
      !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || offsets == nullptr || counts == nullptr)
    return nullptr;  // libtiff refuses such a layout itself, when a block is read
  const uint64_t largest = uint64_t(std::numeric_limits<tmsize_t>::max());
  for (uint64_t i = 0; i < blocks; ++i) {
    if (counts[i] == 0) continue;  // an empty block is read as nothing
    if (counts[i] > largest) return "strip or tile data too large for this process";
    if (offsets[i] > fileSize || counts[i] > fileSize - offsets[i])
      return "strip or tile data past the end of the file";
  }
  return nullptr;
}

namespace {

std::unique_ptr<BlockSource> OpenLaidOut(const ImageLocation& where, TIFF* tif, const PixelModel& model,
                                         std::string* why) {
  BlockLayout l;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
  if (model.rgba) return OpenRgba(where, tif, l, why);

  uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  uint16_t samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
  l.planes = separate ? model.SamplesUsed() : 1;
  l.pixelBits = separate ? model.srcBits : model.SrcPixelBits();
  // PackBits decodes about as fast as memory copies: keeping its rows saves nothing.
  l.seekable = compression == COMPRESSION_NONE;
  l.cheap = l.seekable || compression == COMPRESSION_PACKBITS;
  // libtiff hands a Deflate block to libdeflate only when asked for all of
  // it; stopping short takes zlib's stream, two to three times slower.
  l.wholeBlocks = compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
  l.columnsHeld = l.width;
  // A plane row as the reader interleaves it; a contiguous row as the converter reads it.
  const uint64_t rowBits = Mul(l.width, l.pixelBits);
  const uint64_t pixelRowBytes = rowBits / 8 + (rowBits % 8 != 0);

  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, tl = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
    const uint64_t tileBytes = uint64_t(TIFFTileSize64(tif));
    const uint64_t tileRow = uint64_t(TIFFTileRowSize64(tif));
    if (tw == 0 || tl == 0 || tileRow == 0 || tileBytes < Mul(tileRow, tl) || Mul(tileRow, 8) < Mul(tw, l.pixelBits)) {
      *why = "unusable tile size";
      return nullptr;
    }
    l.kind = BlockLayout::Kind::kTiles;
    l.blockWidth = tw;
    l.blockLength = tl;
    l.blocksAcross = uint32_t((uint64_t(l.width) + tw - 1) / tw);
    l.blocksDown = uint32_t((uint64_t(l.height) + tl - 1) / tl);
    l.rowBytes = tileRow;
    const uint64_t band = Mul(Mul(Mul(tileRow, tl), l.blocksAcross), l.planes);
    if (tileBytes > kMaxBuffer || band > kMaxBuffer || Mul(pixelRowBytes, l.planes) > kMaxBuffer) {
      *why = "tiles too large";
      return nullptr;
    }
    return std::make_unique<TileSource>(l, tif);
  }

  const uint32_t rps = RowsPerStrip(tif);
  l.blockWidth = l.width;
  l.rowBytes = uint64_t(TIFFScanlineSize64(tif));
  // Separate planes are interleaved from libtiff's rows: each must hold the whole plane row.
  if (l.rowBytes == 0 || (separate && l.rowBytes < pixelRowBytes)) {
    *why = "unusable scanline size";
    return nullptr;
  }
  if (l.rowBytes > kMaxBuffer || Mul(pixelRowBytes, l.planes) > kMaxBuffer) {
    *why = "rows too large";
    return nullptr;
  }
  if (!separate && l.pixelBits != 0)
    l.columnsHeld = uint32_t(std::min<uint64_t>(l.width, l.rowBytes * 8 / l.pixelBits));

  if (!l.cheap && l.rowBytes * rps <= LargestWholeStrip(BlockCache::Global().Budget())) {
    l.kind = BlockLayout::Kind::kStrips;
    l.blockLength = rps;
    l.blocksDown = uint32_t((uint64_t(l.height) + rps - 1) / rps);
    return std::make_unique<StripSource>(l, tif);
  }

  l.kind = BlockLayout::Kind::kRows;
  l.blockLength = 1;
  l.blocksDown = l.height;
  auto source = std::make_unique<ScanlineSource>(l, where, tif, model, rps);
  if (!source->Open(why)) return nullptr;
  return source;
}

}  // namespace

std::unique_ptr<BlockSource> OpenBlockSource(const ImageLocation& where, TIFF* tif, const PixelModel& model,
                                             std::string* why) {
  ApplyDecodeSetting(tif, model.setting);
  std::unique_ptr<BlockSource> source = OpenLaidOut(where, tif, model, why);
  if (source) source->SetEmptyRow(NoDataRow(tif, model, source->Layout()));
  return source;
}
