// Copyright the Velmora authors.
// Bitmap: one picture in the layout the engine pulls (bottom-up rows, 24-bit BGR or 32-bit BGRA,
// each row padded to a multiple of 4 bytes), and the conversions into it from the top-down
// rasters the decoders and the screen grabber produce. Plain data, no threads.

#ifndef PLUGINS_PICTURE_BITMAP_H_
#define PLUGINS_PICTURE_BITMAP_H_

#include <cstdint>
#include <vector>

namespace picture {

// Bytes of one row of |width| pixels of |bits| (24 or 32), padded to 4 bytes.
int PaddedStride(int width, int bits);

struct Bitmap {
  int width = 0;
  int height = 0;
  int bits = 24;                // 24 (BGR) or 32 (BGRA, straight alpha)
  std::vector<uint8_t> pixels;  // bottom-up, PaddedStride(width, bits) bytes per row

  int stride() const { return PaddedStride(width, bits); }
  int length() const { return static_cast<int>(pixels.size()); }
};

// Converts a top-down RGB (|has_alpha| false) or RGBA (non-premultiplied) raster whose rows are
// |row_stride| bytes apart into |out|: BGR or BGRA, bottom-up. False (|out| untouched) for a
// non-positive size, a null raster or a row stride shorter than a row.
bool BitmapFromTopDownRgb(const uint8_t* rgb,
                          int width,
                          int height,
                          int row_stride,
                          bool has_alpha,
                          Bitmap* out);

// |in| as a 32-bit picture: a 24-bit one gets alpha 255, a 32-bit one is returned as it is.
Bitmap ToBgra(const Bitmap& in);

// Copies |height| rows of |row_bytes| bytes from the top-down raster |src| (rows |src_stride|
// apart) into |dst| bottom-up (rows |dst_stride| apart); the padding of each |dst| row is zeroed.
void CopyRowsBottomUp(const uint8_t* src,
                      int src_stride,
                      int height,
                      int row_bytes,
                      uint8_t* dst,
                      int dst_stride);

}  // namespace picture

#endif  // PLUGINS_PICTURE_BITMAP_H_
