// The plain libtiff loop the module is measured against: rows of one file,
// read the cheapest way libtiff allows and nothing kept between zone reads.
#ifndef ZELTO_BENCH_PLAIN_ROWS_H
#define ZELTO_BENCH_PLAIN_ROWS_H

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Directly where libtiff can seek (uncompressed), else forward from the
// strip's first row or from where the decoder stands; tiles a band at a time.
class PlainRows {
 public:
  explicit PlainRows(const std::string& path) : tif_(TIFFOpen(path.c_str(), "r")) {
    uint16_t compression = 1, samples = 1, bits = 8, photometric = PHOTOMETRIC_RGB;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric);
    // JPEG YCbCr comes out as RGB, libjpeg converting (sizes below are then RGB's).
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
      TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width_);
    TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height_);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
    rowsPerStrip_ = std::min(std::max<uint32_t>(rowsPerStrip_, 1), height_);
    pixelBits_ = uint32_t(samples) * bits;
    seek_ = compression == COMPRESSION_NONE;
    tiled_ = TIFFIsTiled(tif_) != 0;
    rowBytes_ = (uint64_t(width_) * pixelBits_ + 7) / 8;
    if (tiled_) {
      TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_);
      TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileLength_);
      const uint32_t across = (width_ + tileWidth_ - 1) / tileWidth_;
      bandRowBytes_ = uint64_t(across) * tileWidth_ * pixelBits_ / 8;
      band_.resize(bandRowBytes_ * tileLength_);
      tile_.resize(TIFFTileSize64(tif_));
    } else {
      skip_.resize(TIFFScanlineSize64(tif_));
    }
  }
  ~PlainRows() { TIFFClose(tif_); }
  PlainRows(const PlainRows&) = delete;
  PlainRows& operator=(const PlainRows&) = delete;

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t PixelBits() const { return pixelBits_; }
  uint64_t RowBytes() const { return rowBytes_; }
  // A new zone read: nothing is known of where the decoder stands.
  void Restart() {
    next_ = UINT32_MAX;
    bandIndex_ = -1;
  }

  void Read(uint32_t row, uint8_t* out) {
    if (tiled_) {
      const uint32_t band = row / tileLength_;
      if (int64_t(band) != bandIndex_) LoadBand(band);
      std::memcpy(out, band_.data() + uint64_t(row % tileLength_) * bandRowBytes_, rowBytes_);
      return;
    }
    if (!seek_) {
      const uint32_t stripStart = row - row % rowsPerStrip_;
      uint32_t from = next_ != UINT32_MAX && next_ >= stripStart && next_ <= row ? next_ : stripStart;
      for (; from < row; ++from) TIFFReadScanline(tif_, skip_.data(), from, 0);
    }
    TIFFReadScanline(tif_, out, row, 0);
    next_ = row + 1;
  }

 private:
  void LoadBand(uint32_t band) {
    const uint32_t across = (width_ + tileWidth_ - 1) / tileWidth_;
    const uint64_t tileRow = uint64_t(tileWidth_) * pixelBits_ / 8;
    for (uint32_t tx = 0; tx < across; ++tx) {
      TIFFReadEncodedTile(tif_, TIFFComputeTile(tif_, tx * tileWidth_, band * tileLength_, 0, 0), tile_.data(),
                          tmsize_t(tile_.size()));
      for (uint32_t r = 0; r < tileLength_; ++r)
        std::memcpy(band_.data() + r * bandRowBytes_ + tx * tileRow, tile_.data() + r * tileRow, tileRow);
    }
    bandIndex_ = band;
  }

  TIFF* tif_;
  uint32_t width_ = 0, height_ = 0, rowsPerStrip_ = 0, pixelBits_ = 8;
  bool seek_ = false, tiled_ = false;
  uint64_t rowBytes_ = 0;
  uint32_t next_ = UINT32_MAX;
  std::vector<uint8_t> skip_;
  uint32_t tileWidth_ = 0, tileLength_ = 0;
  uint64_t bandRowBytes_ = 0;
  int64_t bandIndex_ = -1;
  std::vector<uint8_t> band_, tile_;
};

#endif
