// Copyright the Velmora authors.
// CAnimation: the frames of one picture effect and their timing, as 32-bit BGRA Bitmaps.
//
// Kinds of file (Open):
//  - a numbered picture sequence: a file whose name ends in digits before its extension
//    ("spark_000.png") and whose next number exists with the same width of digits
//    ("spark_001.png"); the sequence runs up to the first missing number. Frames are shown at
//    the rate given to set_sequence_rate (25 per second unless SetVideoFormat says otherwise),
//    each scaled to the first frame's size when it differs.
//  - an animated PNG (a PNG with an animation control chunk) or a GIF, each frame shown for its
//    own time; its play count is not used: effects loop.
//  - anything else gdk-pixbuf reads as an animation (animated WebP), with its own frame delays
//    and loop count. An animation whose loop count has run out starts again after its last frame
//    has been held for kHoldAtEndMs: effects loop.
//  - a still picture (any format DecodePictureFile reads): one frame, held.
//
// Memory: the decoded pixels an effect holds, with its delivery ring, stay within
// picture::kDecodedBudgetBytes whatever its number of frames. Sequences, animated PNGs and GIFs
// are decoded as they play: the frame shown and the one after it, decoded ahead by PrepareNext.
// gdk-pixbuf holds every frame of the animations it reads (an animated WebP), so those count
// whole. Open checks every declared size first and refuses a file whose frames could not play
// within the budget, with the reason.
//
// Damage: a file whose first frame does not decode whole is refused; a later frame that does not
// (a sequence file damaged or gone, a damaged frame of an animated PNG or GIF) is reported in
// the log once and passed over: the frame before it stays.
//
// Not thread-safe: made on the host thread, then used by one delivery thread; only
// set_sequence_rate may be called from the host meanwhile.

#ifndef PLUGINS_EFFECT_ANIMATION_H_
#define PLUGINS_EFFECT_ANIMATION_H_

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugins/effect/frame_stream.h"
#include "plugins/picture/bitmap.h"

namespace effect {

class CAnimation {
 public:
  static constexpr uint32_t kHoldAtEndMs = 100;

  // Opens |path| (UTF-8). Null with the reason in |error| when it cannot be played.
  static std::unique_ptr<CAnimation> Open(const std::string& path, std::string* error);
  ~CAnimation();
  CAnimation(const CAnimation&) = delete;
  CAnimation& operator=(const CAnimation&) = delete;

  // The frame shown |elapsed_ms| after the effect started (times only move forward between
  // calls). |*changed| tells whether it differs from the frame the previous call returned (true
  // on the first call); |*next_change_ms| is the time until the next frame, -1 when none comes.
  const picture::Bitmap& FrameAt(uint64_t elapsed_ms, bool* changed, int64_t* next_change_ms);

  // Decodes the frame after the one FrameAt returned, so that it is ready when due (sequences and
  // frame streams; nothing to do for the others). Called by the delivery thread between frames.
  void PrepareNext();

  void set_sequence_rate(int frames_per_second);
  const std::string& path() const { return path_; }
  size_t sequence_length() const { return names_.size(); }
  // The decoded bytes this effect may hold at once, its delivery ring included: what Open
  // checked against the budget.
  uint64_t held_bytes() const { return held_bytes_; }

 private:
  // A decoded frame and its number in the sequence or frame stream.
  struct Numbered {
    size_t index = SIZE_MAX;
    picture::Bitmap bitmap;
  };

  CAnimation() = default;
  bool OpenSequence(std::string* error);
  bool OpenStream(StreamKind kind, std::string* error);
  bool OpenPixbufAnimation(std::string* error);
  // Budget for frames of |width| x |height|: |frames| held by this class and its decoder besides
  // the delivery ring's. False with the reason in |error|.
  bool CheckBudget(int width, int height, int frames, std::string* error);

  // Decodes sequence file |index| at the first frame's size.
  bool DecodeSequenceFrame(size_t index, picture::Bitmap* out, std::string* why);
  // Makes |index| the shown frame of a sequence or frame stream, from the frame decoded ahead or
  // by decoding it now. False (the shown frame stays) when it does not decode.
  bool Show(size_t index);
  void ReportDamage(size_t index, const std::string& why);

  const picture::Bitmap& NumberedFrameAt(size_t index, bool* changed);
  const picture::Bitmap& PixbufFrameAt(uint64_t elapsed_ms, bool* changed, int64_t* next_change_ms);
  void RestartIterator(uint64_t elapsed_ms);

  std::string path_;
  uint64_t held_bytes_ = 0;
  // Still picture.
  bool still_ = false;
  // Numbered sequence: the files, and their frame time.
  std::vector<std::string> names_;
  std::atomic<uint32_t> sequence_interval_ms_{40};  // set by the host while frames are read
  // Animated PNG or GIF: the decoder and the frame times.
  std::unique_ptr<CFrameStream> stream_;
  uint64_t stream_total_ms_ = 0;
  // Sequences and frame streams: the frame shown and the one decoded ahead of it.
  Numbered shown_;
  Numbered ahead_;
  bool shown_changed_ = true;  // the shown frame has not been returned yet
  std::set<size_t> damaged_;   // frames already reported
  // gdk-pixbuf animation.
  GdkPixbufAnimation* animation_ = nullptr;
  GdkPixbufAnimationIter* iter_ = nullptr;
  uint64_t iter_origin_ms_ = 0;  // elapsed time at which |iter_| started
  bool have_frame_ = false;
  bool ended_ = false;  // the loop count ran out; |ended_at_ms_| is when the last frame came
  uint64_t ended_at_ms_ = 0;
  picture::Bitmap frame_;  // a still picture, or the gdk-pixbuf animation's current frame
};

}  // namespace effect

#endif  // PLUGINS_EFFECT_ANIMATION_H_
