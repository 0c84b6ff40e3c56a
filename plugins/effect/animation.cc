// Copyright the Velmora authors.

#include "plugins/effect/animation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "plugins/picture/pixbuf_decoder.h"

namespace effect {

namespace {

// GTimeVal is deprecated in GLib but remains the type of gdk-pixbuf's animation clock. The
// iterator runs on a clock of our own: the effect's elapsed time from an arbitrary origin.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GTimeVal ClockAt(uint64_t elapsed_ms) {
  constexpr uint64_t kOriginSeconds = 1000000;
  GTimeVal t;
  t.tv_sec = static_cast<glong>(kOriginSeconds + elapsed_ms / 1000);
  t.tv_usec = static_cast<glong>((elapsed_ms % 1000) * 1000);
  return t;
}
G_GNUC_END_IGNORE_DEPRECATIONS

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasPngExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos)
    return false;
  std::string extension = path.substr(dot + 1);
  for (char& ch : extension)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return extension == "png" || extension == "apng";
}

// Splits "dir/spark_007.png" into "dir/spark_", 7, 3 digits and ".png". False when the name has
// no digits right before its extension.
bool SplitNumbered(const std::string& path,
                   std::string* head,
                   long* number,
                   size_t* digits,
                   std::string* tail) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const size_t end =
      (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? path.size() : dot;
  size_t begin = end;
  while (begin > 0 && begin > (slash == std::string::npos ? 0 : slash + 1) &&
         path[begin - 1] >= '0' && path[begin - 1] <= '9')
    --begin;
  if (begin == end || end - begin > 9)
    return false;
  *head = path.substr(0, begin);
  *digits = end - begin;
  *number = std::stol(path.substr(begin, end - begin));
  *tail = path.substr(end);
  return true;
}

std::string NumberedName(const std::string& head,
                         long number,
                         size_t digits,
                         const std::string& tail) {
  char text[16];
  std::snprintf(text, sizeof(text), "%0*ld", static_cast<int>(digits), number);
  return head + text + tail;
}

// |in| scaled to |width| x |height| through gdk-pixbuf (bilinear); |in| itself when the size is
// already right.
bool ScaleTo(const picture::Bitmap& in, int width, int height, picture::Bitmap* out) {
  if (in.width == width && in.height == height) {
    *out = in;
    return true;
  }
  // Back to a top-down RGBA pixbuf, scaled, and converted again.
  const picture::Bitmap bgra = picture::ToBgra(in);
  GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, in.width, in.height);
  if (source == nullptr)
    return false;
  guchar* pixels = gdk_pixbuf_get_pixels(source);
  const int rowstride = gdk_pixbuf_get_rowstride(source);
  for (int y = 0; y < in.height; ++y) {
    const uint8_t* src =
        bgra.pixels.data() + static_cast<size_t>(in.height - 1 - y) * bgra.stride();
    guchar* dst = pixels + static_cast<size_t>(y) * static_cast<size_t>(rowstride);
    for (int x = 0; x < in.width; ++x, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
  }
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, width, height, GDK_INTERP_BILINEAR);
  g_object_unref(source);
  if (scaled == nullptr)
    return false;
  const bool ok = picture::BitmapFromPixbuf(scaled, out);
  g_object_unref(scaled);
  return ok;
}

}  // namespace

std::unique_ptr<CAnimation> CAnimation::Open(const std::string& path, std::string* error) {
  std::unique_ptr<CAnimation> animation(new CAnimation());
  animation->path_ = path;
  std::string head, tail;
  long number = 0;
  size_t digits = 0;
  const bool numbered = SplitNumbered(path, &head, &number, &digits, &tail) &&
                        FileExists(NumberedName(head, number + 1, digits, tail));
  bool opened = false;
  if (numbered) {
    opened = animation->OpenSequence(path, error);
  } else {
    std::string apng_error;
    if (HasPngExtension(path) && DecodeAnimatedPng(path, &animation->timed_, &apng_error) &&
        animation->timed_.size() > 1) {
      for (const TimedFrame& frame : animation->timed_)
        animation->timed_total_ms_ += frame.duration_ms;
      opened = true;
    } else {
      animation->timed_.clear();  // a still PNG, or not a PNG at all: gdk-pixbuf's turn
      opened = animation->OpenPixbufAnimation(path, error);
    }
  }
  if (!opened)
    return nullptr;
  return animation;
}

CAnimation::~CAnimation() {
  if (iter_ != nullptr)
    g_object_unref(iter_);
  if (animation_ != nullptr)
    g_object_unref(animation_);
}

void CAnimation::set_sequence_rate(int frames_per_second) {
  if (frames_per_second > 0)
    sequence_interval_ms_ = 1000u / static_cast<uint32_t>(frames_per_second);
}

bool CAnimation::OpenSequence(const std::string& path, std::string* error) {
  std::string head, tail;
  long number = 0;
  size_t digits = 0;
  SplitNumbered(path, &head, &number, &digits, &tail);
  // A sequence of at most 10 000 frames: the bound of the scan, not of a sensible effect.
  for (long n = number; n < number + 10000; ++n) {
    const std::string name = NumberedName(head, n, digits, tail);
    if (n != number && !FileExists(name))
      break;
    picture::Bitmap decoded;
    if (!picture::DecodePictureFile(name, &decoded, error))
      return false;
    picture::Bitmap frame;
    if (!sequence_.empty()) {
      if (!ScaleTo(decoded, sequence_.front().width, sequence_.front().height, &frame)) {
        if (error != nullptr)
          *error = name + ": cannot be scaled to the sequence's size";
        return false;
      }
    } else {
      frame = std::move(decoded);
    }
    sequence_.push_back(picture::ToBgra(frame));
  }
  return !sequence_.empty();
}

bool CAnimation::OpenPixbufAnimation(const std::string& path, std::string* error) {
  GError* failure = nullptr;
  animation_ = gdk_pixbuf_animation_new_from_file(path.c_str(), &failure);
  if (animation_ == nullptr) {
    if (error != nullptr)
      *error = path + ": " + (failure != nullptr ? failure->message : "cannot be decoded");
    if (failure != nullptr)
      g_error_free(failure);
    return false;
  }
  RestartIterator(0);
  // The first frame must convert, or the effect has nothing to show.
  picture::Bitmap first;
  if (iter_ == nullptr ||
      !picture::BitmapFromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(iter_), &first)) {
    if (error != nullptr)
      *error = path + ": unsupported pixel layout";
    return false;
  }
  return true;
}

void CAnimation::RestartIterator(uint64_t elapsed_ms) {
  if (iter_ != nullptr)
    g_object_unref(iter_);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const GTimeVal start = ClockAt(elapsed_ms);
  iter_ = gdk_pixbuf_animation_get_iter(animation_, &start);
  G_GNUC_END_IGNORE_DEPRECATIONS
  iter_origin_ms_ = elapsed_ms;
  ended_ = false;
}

const picture::Bitmap& CAnimation::FrameAt(uint64_t elapsed_ms,
                                           bool* changed,
                                           int64_t* next_change_ms) {
  if (!sequence_.empty())
    return SequenceFrameAt(elapsed_ms, changed, next_change_ms);
  if (!timed_.empty())
    return TimedFrameAt(elapsed_ms, changed, next_change_ms);
  return PixbufFrameAt(elapsed_ms, changed, next_change_ms);
}

const picture::Bitmap& CAnimation::SequenceFrameAt(uint64_t elapsed_ms,
                                                   bool* changed,
                                                   int64_t* next_change_ms) {
  const uint64_t interval = std::max<uint32_t>(sequence_interval_ms_.load(), 1u);
  const size_t index = static_cast<size_t>((elapsed_ms / interval) % sequence_.size());
  *changed = index != sequence_shown_;
  sequence_shown_ = index;
  *next_change_ms =
      sequence_.size() > 1 ? static_cast<int64_t>(interval - elapsed_ms % interval) : -1;
  return sequence_[index];
}

const picture::Bitmap& CAnimation::TimedFrameAt(uint64_t elapsed_ms,
                                                bool* changed,
                                                int64_t* next_change_ms) {
  // Open keeps only animations of two frames or more, each at least kShortestFrameMs long.
  uint64_t into = elapsed_ms % timed_total_ms_;
  size_t index = 0;
  while (into >= timed_[index].duration_ms) {
    into -= timed_[index].duration_ms;
    ++index;
  }
  *changed = index != timed_shown_;
  timed_shown_ = index;
  *next_change_ms = static_cast<int64_t>(timed_[index].duration_ms - into);
  return timed_[index].bitmap;
}

const picture::Bitmap& CAnimation::PixbufFrameAt(uint64_t elapsed_ms,
                                                 bool* changed,
                                                 int64_t* next_change_ms) {
  bool moved = false;
  if (ended_ && elapsed_ms - ended_at_ms_ >= kHoldAtEndMs) {
    RestartIterator(elapsed_ms);
    moved = true;
  } else {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GTimeVal now = ClockAt(elapsed_ms);
    moved = gdk_pixbuf_animation_iter_advance(iter_, &now);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  const bool first = !have_frame_;
  if (moved || first) {
    picture::Bitmap converted;
    if (picture::BitmapFromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(iter_), &converted)) {
      frame_ = picture::ToBgra(converted);
      have_frame_ = true;
    }
  }
  *changed = moved || first;
  const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter_);
  if (delay >= 0) {
    *next_change_ms = delay;
  } else if (gdk_pixbuf_animation_is_static_image(animation_)) {
    *next_change_ms = -1;
  } else {
    // The loop count has run out on the last frame: hold it, then start again.
    if (!ended_) {
      ended_ = true;
      ended_at_ms_ = elapsed_ms;
    }
    *next_change_ms = static_cast<int64_t>(kHoldAtEndMs - (elapsed_ms - ended_at_ms_));
  }
  return frame_;
}

}  // namespace effect
