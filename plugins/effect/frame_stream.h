// Copyright the Velmora authors.
// CFrameStream: an animated PNG (APNG, which gdk-pixbuf does not animate) or an animated GIF
// (which gdk-pixbuf decodes whole into memory), decoded frame by frame as it plays through
// FFmpeg's demuxer and decoder of its kind: every frame composed onto the canvas as the file's
// blend and dispose rules say, as 32-bit BGRA. Only the frame being decoded is held, never the
// whole animation: a 24 KB file of 300 frames at 1280 x 720 would otherwise take 1.1 GB.
//
// The file is opened once through base::CInputFile and read by FFmpeg from that descriptor (no
// second open by name); its declared canvas size is checked before anything is decoded, and its
// frame times are read at opening by demuxing alone. A frame that does not decode whole (damaged
// data, a file cut short) is reported as such, so the player keeps the frame before it. FFmpeg's
// own messages go to the log (base/log.h) at their level, not to standard error; those of the
// second and later passes of the loop, which repeat the first's, at debug level.
//
// One thread at a time (the effect's delivery thread after Open).

#ifndef PLUGINS_EFFECT_FRAME_STREAM_H_
#define PLUGINS_EFFECT_FRAME_STREAM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/picture/bitmap.h"

namespace effect {

// Frames shorter than this are shown this long (a delay of 0 means "as fast as possible").
constexpr uint32_t kShortestFrameMs = 10;
// The most frames an animation may have (a bound of the scan at opening).
constexpr size_t kMaxAnimationFrames = 10000;

// The kinds of animation played as a frame stream.
enum class StreamKind {
  kNone,         // not one of them (a still PNG, another format, a file that does not open)
  kAnimatedPng,  // a PNG with an animation control chunk before its image data
  kGif,          // a GIF (one frame or many)
};
StreamKind StreamKindOf(const std::string& path);

class CFrameStream {
 public:
  // Opens the animation of |kind| at |path| (UTF-8): its canvas size and every frame's time.
  // Null with the reason (starting with the path) in |error| when it does not open, declares too
  // large a canvas, has no frame or more than kMaxAnimationFrames.
  static std::unique_ptr<CFrameStream> Open(const std::string& path,
                                            StreamKind kind,
                                            std::string* error);
  ~CFrameStream();
  CFrameStream(const CFrameStream&) = delete;
  CFrameStream& operator=(const CFrameStream&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // Display time of each frame in file order, at least kShortestFrameMs each.
  const std::vector<uint32_t>& durations_ms() const { return durations_ms_; }
  // The number of the frame DecodeNext decodes next.
  size_t next_index() const { return next_index_; }

  // Decodes the next frame in file order (after the last: the first again) into |out|, bottom-up
  // BGRA, and sets |*index| to its number. False when that frame does not decode whole, with the
  // reason in |why|; |*index| is still set, and the next call goes on with the frame after it.
  bool DecodeNext(picture::Bitmap* out, size_t* index, std::string* why);

 private:
  struct Context;
  CFrameStream() = default;
  // Demuxer and decoder from the start of the file.
  bool Restart(std::string* why);

  std::string path_;
  const char* demuxer_ = nullptr;  // FFmpeg's name of the kind ("apng", "gif")
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> durations_ms_;
  size_t next_index_ = 0;
  int passes_ = 0;  // decoding passes through the file begun so far
  std::unique_ptr<Context> context_;
};

}  // namespace effect

#endif  // PLUGINS_EFFECT_FRAME_STREAM_H_
