// Copyright the Velmora authors.
// CPictureConverter: turns a composed picture (bottom-up rows, 24-bit B,G,R or 32-bit B,G,R,A)
// into contiguous I420 for the H.264 encoder (BT.601, limited range). The vertical flip is folded
// into the colour conversion, which reads the rows bottom to top; libyuv does it with the
// processor's vector units (libswscale's BGR24 input is plain C, three times slower). When the
// encode size differs from the picture size the picture is first resampled with libswscale's
// bicubic filter.
//
// Owns its libswscale context; one per encoder thread, used on that thread only.

#ifndef ENGINE_ENCODE_PICTURE_CONVERTER_H_
#define ENGINE_ENCODE_PICTURE_CONVERTER_H_

#include <cstdint>
#include <vector>

struct SwsContext;

class CPictureConverter {
 public:
  CPictureConverter();
  ~CPictureConverter();
  CPictureConverter(const CPictureConverter&) = delete;
  CPictureConverter& operator=(const CPictureConverter&) = delete;

  // Bytes of a contiguous I420 picture of |width| x |height|.
  static int I420Size(int width, int height);

  // Converts |length| bytes of |picture| (|picture_width| x |picture_height|, |format| 24 or 32
  // bits per pixel) into |i420|, which holds I420Size(encode_width, encode_height) bytes. Rows
  // may be exactly width x bytes per pixel or padded to a multiple of 4; the row size is taken
  // from the length. Returns false (the picture is dropped) for another format, sizes that are
  // not positive, a length too short for the picture, or a failed resample or conversion.
  bool Convert(const uint8_t* picture,
               int length,
               int format,
               int picture_width,
               int picture_height,
               int encode_width,
               int encode_height,
               uint8_t* i420);

 private:
  SwsContext* resize_context_ = nullptr;
  std::vector<uint8_t> resized_;  // bottom-up picture at the encode size
};

#endif  // ENGINE_ENCODE_PICTURE_CONVERTER_H_
