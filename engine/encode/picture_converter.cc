// Copyright the Velmora authors.

#include "engine/encode/picture_converter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

CPictureConverter::CPictureConverter() = default;

CPictureConverter::~CPictureConverter() {
  sws_freeContext(resize_context_);
  sws_freeContext(convert_context_);
  av_frame_free(&destination_);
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

  convert_context_ =
      sws_getCachedContext(convert_context_, width, height, pixel_format, width, height,
                           AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  if (!convert_context_)
    return false;
  if (!destination_ && !(destination_ = av_frame_alloc()))
    return false;
  if (av_image_fill_arrays(destination_->data, destination_->linesize, i420, AV_PIX_FMT_YUV420P,
                           width, height, 1) < 0)
    return false;
  // Start at the last row in memory (the top line) and walk upwards: flipped while converted.
  const uint8_t* in_planes[1] = {source + static_cast<size_t>(height - 1) * source_row};
  const int in_strides[1] = {-source_row};
  return sws_scale(convert_context_, in_planes, in_strides, 0, height, destination_->data,
                   destination_->linesize) == height;
}
