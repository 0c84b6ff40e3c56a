// Copyright the Velmora authors.

#include "engine/encode/picture_converter.h"

#include <libyuv/convert.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

CPictureConverter::CPictureConverter() = default;

CPictureConverter::~CPictureConverter() {
  sws_freeContext(resize_context_);
}

int CPictureConverter::I420Size(int width, int height) {
  if (width <= 0 || height <= 0)
    return 0;
  return av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 1);
}

bool CPictureConverter::Convert(const uint8_t* picture,
                                int length,
                                int format,
                                int picture_width,
                                int picture_height,
                                int encode_width,
                                int encode_height,
                                uint8_t* i420) {
  if (!picture || !i420 || picture_width <= 0 || picture_height <= 0 || encode_width <= 0 ||
      encode_height <= 0)
    return false;
  AVPixelFormat pixel_format;
  int bytes_per_pixel;
  if (format == 24) {
    pixel_format = AV_PIX_FMT_BGR24;
    bytes_per_pixel = 3;
  } else if (format == 32) {
    pixel_format = AV_PIX_FMT_BGRA;
    bytes_per_pixel = 4;
  } else {
    return false;
  }
  // Composed frames have rows of exactly width x bytes; source-style pictures pad rows to 4.
  const int64_t tight_row = static_cast<int64_t>(picture_width) * bytes_per_pixel;
  const int64_t padded_row = ((static_cast<int64_t>(picture_width) * format + 31) / 32) * 4;
  int64_t row = length / picture_height;
  if (row < tight_row)
    return false;
  if (row > padded_row)
    row = padded_row;

  const uint8_t* source = picture;
  int source_row = static_cast<int>(row);
  int width = picture_width;
  int height = picture_height;
  if (encode_width != picture_width || encode_height != picture_height) {
    resize_context_ = sws_getCachedContext(resize_context_, picture_width, picture_height,
                                           pixel_format, encode_width, encode_height, pixel_format,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!resize_context_)
      return false;
    const int resized_row = encode_width * bytes_per_pixel;
    resized_.resize(static_cast<size_t>(resized_row) * encode_height);
    // Scaling keeps the rows in their bottom-up order.
    const uint8_t* in_planes[1] = {picture};
    const int in_strides[1] = {source_row};
    uint8_t* out_planes[1] = {resized_.data()};
    const int out_strides[1] = {resized_row};
    if (sws_scale(resize_context_, in_planes, in_strides, 0, picture_height, out_planes,
                  out_strides) != encode_height)
      return false;
    source = resized_.data();
    source_row = resized_row;
    width = encode_width;
    height = encode_height;
  }

  // The I420 planes follow each other: Y (width x height), then U and V of the rounded-up half
  // size each.
  const int chroma_width = (width + 1) / 2;
  const int chroma_height = (height + 1) / 2;
  uint8_t* y = i420;
  uint8_t* u = y + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(chroma_width) * chroma_height;
  // A negative height makes libyuv start at the last row in memory (the top line) and walk
  // upwards: flipped while converted. libyuv's RGB24 and ARGB are B,G,R(,A) in memory.
  const int result = format == 24
                         ? libyuv::RGB24ToI420(source, source_row, y, width, u, chroma_width, v,
                                               chroma_width, width, -height)
                         : libyuv::ARGBToI420(source, source_row, y, width, u, chroma_width, v,
                                              chroma_width, width, -height);
  return result == 0;
}
