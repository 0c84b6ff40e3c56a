// Copyright the Velmora authors.
// Decoding animated PNG files (APNG) frame by frame through FFmpeg's APNG demuxer and decoder,
// which gdk-pixbuf does not animate: every frame composed onto the canvas as the file's blend
// and dispose rules say, as 32-bit BGRA, with its own display time. Thread-safe (no shared
// state).

#ifndef PLUGINS_EFFECT_APNG_DECODER_H_
#define PLUGINS_EFFECT_APNG_DECODER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/picture/bitmap.h"

namespace effect {

struct TimedFrame {
  picture::Bitmap bitmap;  // 32-bit BGRA, bottom-up
  uint32_t duration_ms = 0;
};

// Frames shorter than this are shown this long (a delay of 0 means "as fast as possible").
constexpr uint32_t kShortestFrameMs = 10;

// Decodes every frame of the animated PNG at |path| (UTF-8) into |frames|. False when the file
// is not an animated PNG that decodes (a still PNG gives one frame and true); |error| then says
// why. At most |max_frames| frames are kept.
bool DecodeAnimatedPng(const std::string& path,
                       std::vector<TimedFrame>* frames,
                       std::string* error,
                       size_t max_frames = 10000);

}  // namespace effect

#endif  // PLUGINS_EFFECT_APNG_DECODER_H_
