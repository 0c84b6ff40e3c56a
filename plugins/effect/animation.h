// Copyright the Velmora authors.
// CAnimation: the frames of one picture effect and their timing, as 32-bit BGRA Bitmaps.
//
// Kinds of file (Open):
//  - a numbered picture sequence: a file whose name ends in digits before its extension
//    ("spark_000.png") and whose next number exists with the same width of digits
//    ("spark_001.png"); the sequence runs up to the first missing number. Every frame is decoded
//    once when the effect is opened; frames are shown at the rate given to set_sequence_rate
//    (25 per second unless SetVideoFormat says otherwise), each scaled to the first frame's size
//    when it differs.
//  - an animated PNG (a ".png" or ".apng" file of more than one frame), decoded once through
//    FFmpeg, each frame shown for its own time; its play count is not used: effects loop.
//  - anything gdk-pixbuf reads as an animation (animated GIF, with its own frame delays and loop
//    count) or as a still picture (one frame, held). An animation whose loop count has run out
//    starts again after its last frame has been held for kHoldAtEndMs: effects loop.
//
// Not thread-safe: made on the host thread, then used by one delivery thread; only
// set_sequence_rate may be called from the host meanwhile.

#ifndef PLUGINS_EFFECT_ANIMATION_H_
#define PLUGINS_EFFECT_ANIMATION_H_

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/effect/apng_decoder.h"
#include "plugins/picture/bitmap.h"

namespace effect {

class CAnimation {
 public:
  static constexpr uint32_t kHoldAtEndMs = 100;

  // Opens |path| (UTF-8). Null with the reason in |error| when it cannot be decoded.
  static std::unique_ptr<CAnimation> Open(const std::string& path, std::string* error);
  ~CAnimation();
  CAnimation(const CAnimation&) = delete;
  CAnimation& operator=(const CAnimation&) = delete;

  // The frame shown |elapsed_ms| after the effect started (times only move forward between
  // calls). |*changed| tells whether it differs from the frame the previous call returned (true
  // on the first call); |*next_change_ms| is the time until the next frame, -1 when none comes.
  const picture::Bitmap& FrameAt(uint64_t elapsed_ms, bool* changed, int64_t* next_change_ms);

  void set_sequence_rate(int frames_per_second);
  const std::string& path() const { return path_; }
  size_t sequence_length() const { return sequence_.size(); }

 private:
  CAnimation() = default;
  bool OpenSequence(const std::string& path, std::string* error);
  bool OpenPixbufAnimation(const std::string& path, std::string* error);
  const picture::Bitmap& SequenceFrameAt(uint64_t elapsed_ms,
                                         bool* changed,
                                         int64_t* next_change_ms);
  const picture::Bitmap& TimedFrameAt(uint64_t elapsed_ms, bool* changed, int64_t* next_change_ms);
  const picture::Bitmap& PixbufFrameAt(uint64_t elapsed_ms, bool* changed, int64_t* next_change_ms);
  void RestartIterator(uint64_t elapsed_ms);

  std::string path_;
  // Numbered sequence.
  std::vector<picture::Bitmap> sequence_;
  std::atomic<uint32_t> sequence_interval_ms_{40};  // set by the host while frames are read
  size_t sequence_shown_ = SIZE_MAX;
  // Animated PNG.
  std::vector<TimedFrame> timed_;
  uint64_t timed_total_ms_ = 0;
  size_t timed_shown_ = SIZE_MAX;
  // gdk-pixbuf animation.
  GdkPixbufAnimation* animation_ = nullptr;
  GdkPixbufAnimationIter* iter_ = nullptr;
  uint64_t iter_origin_ms_ = 0;  // elapsed time at which |iter_| started
  bool have_frame_ = false;
  bool ended_ = false;  // the loop count ran out; |ended_at_ms_| is when the last frame came
  uint64_t ended_at_ms_ = 0;
  picture::Bitmap frame_;
};

}  // namespace effect

#endif  // PLUGINS_EFFECT_ANIMATION_H_
