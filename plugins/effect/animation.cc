// Copyright the Velmora authors.

#include "plugins/effect/animation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/log.h"
#include "plugins/picture/picture_budget.h"
#include "plugins/picture/pixbuf_decoder.h"

namespace effect {

namespace {

constexpr char kComponent[] = "Mervex";

// Frames held besides the delivery ring's, by kind: the shown frame and the one decoded ahead,
// plus what the decoder works in (a sequence file decoded at its own size and scaled; FFmpeg's
// canvas, previous canvas and output). Estimates on the safe side, from the decoders' designs.
// gdk-pixbuf's animations hold every frame (its loader refused those that would not fit the
// budget, picture::LoadPixbufAnimation), and its composed and converted frames besides.
constexpr int kStillFrames = 1;
constexpr int kSequenceFrames = 4;
constexpr int kStreamFrames = 5;
constexpr int kPixbufFrames = 5;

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

// Any kind of file: one that is not a regular file is then refused by name when it is read.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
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

}  // namespace

std::unique_ptr<CAnimation> CAnimation::Open(const std::string& path, std::string* error) {
  std::unique_ptr<CAnimation> animation(new CAnimation());
  animation->path_ = path;
  std::string head, tail;
  long number = 0;
  size_t digits = 0;
  bool opened = false;
  if (SplitNumbered(path, &head, &number, &digits, &tail) &&
      Exists(NumberedName(head, number + 1, digits, tail))) {
    for (long n = number; n < number + static_cast<long>(kMaxAnimationFrames); ++n) {
      const std::string name = NumberedName(head, n, digits, tail);
      if (n != number && !Exists(name))
        break;
      animation->names_.push_back(name);
    }
    opened = animation->OpenSequence(error);
  } else if (const StreamKind kind = StreamKindOf(path); kind != StreamKind::kNone) {
    opened = animation->OpenStream(kind, error);
  } else if (picture::IsPngFile(path)) {
    // A still PNG: through libpng, which refuses one cut short.
    picture::Bitmap still;
    opened = picture::DecodePictureFile(path, &still, error) &&
             animation->CheckBudget(still.width, still.height, kStillFrames, error);
    animation->frame_ = picture::ToBgra(still);
    animation->still_ = true;
  } else {
    opened = animation->OpenPixbufAnimation(error);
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

bool CAnimation::CheckBudget(int width, int height, int frames, std::string* error) {
  held_bytes_ = picture::PictureBytes(width, height) *
                static_cast<uint64_t>(frames + picture::kPictureRingSlots);
  std::string why;
  if (picture::CheckBudget(held_bytes_, "frames of " + picture::SizeText(width, height), &why))
    return true;
  *error = path_ + ": " + why;
  return false;
}

bool CAnimation::OpenSequence(std::string* error) {
  // Every file's declared size first: one that would not fit, or that is not a picture file,
  // refuses the sequence before anything is decoded.
  int largest_width = 0;
  int largest_height = 0;
  for (const std::string& name : names_) {
    int width = 0;
    int height = 0;
    std::string why;
    if (!picture::ReadDeclaredSize(name, &width, &height, error))
      return false;
    if (!picture::CheckDeclaredSize(width, height, &why)) {
      *error = name + ": " + why;
      return false;
    }
    if (static_cast<uint64_t>(width) * height >
        static_cast<uint64_t>(largest_width) * largest_height) {
      largest_width = width;
      largest_height = height;
    }
  }
  // The first frame sets the size; the largest one is decoded at its own size before scaling.
  picture::Bitmap first;
  if (!picture::DecodePictureFile(names_.front(), &first, error))
    return false;
  const uint64_t largest = picture::PictureBytes(largest_width, largest_height);
  const uint64_t frame = picture::PictureBytes(first.width, first.height);
  const int frames = kSequenceFrames + static_cast<int>((largest + frame - 1) / frame) - 1;
  if (!CheckBudget(first.width, first.height, frames, error))
    return false;
  shown_.index = 0;
  shown_.bitmap = picture::ToBgra(first);
  return true;
}

bool CAnimation::OpenStream(StreamKind kind, std::string* error) {
  stream_ = CFrameStream::Open(path_, kind, error);
  if (!stream_ || !CheckBudget(stream_->width(), stream_->height(), kStreamFrames, error))
    return false;
  for (uint32_t ms : stream_->durations_ms())
    stream_total_ms_ += ms;
  size_t index = 0;
  std::string why;
  if (!stream_->DecodeNext(&shown_.bitmap, &index, &why)) {
    *error = path_ + ": " + why;
    return false;
  }
  shown_.index = index;
  return true;
}

bool CAnimation::OpenPixbufAnimation(std::string* error) {
  animation_ = picture::LoadPixbufAnimation(path_, picture::kAnimationFileLimit, error);
  if (animation_ == nullptr)
    return false;
  const int width = gdk_pixbuf_animation_get_width(animation_);
  const int height = gdk_pixbuf_animation_get_height(animation_);
  if (gdk_pixbuf_animation_is_static_image(animation_)) {
    picture::Bitmap still;
    if (!picture::BitmapFromPixbuf(gdk_pixbuf_animation_get_static_image(animation_), &still)) {
      *error = path_ + ": unsupported pixel layout";
      return false;
    }
    frame_ = picture::ToBgra(still);
    still_ = true;
    g_object_unref(animation_);
    animation_ = nullptr;
    return CheckBudget(width, height, kStillFrames, error);
  }
  if (!CheckBudget(width, height, kPixbufFrames, error))
    return false;
  RestartIterator(0);
  // The first frame must convert, or the effect has nothing to show.
  picture::Bitmap first;
  if (iter_ == nullptr ||
      !picture::BitmapFromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(iter_), &first)) {
    *error = path_ + ": unsupported pixel layout";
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

bool CAnimation::DecodeSequenceFrame(size_t index, picture::Bitmap* out, std::string* why) {
  picture::Bitmap decoded;
  if (!picture::DecodePictureFile(names_[index], &decoded, why))
    return false;
  if (!picture::ScaleBitmap(decoded, shown_.bitmap.width, shown_.bitmap.height, out)) {
    *why = names_[index] + ": cannot be scaled to the sequence's size";
    return false;
  }
  return true;
}

void CAnimation::ReportDamage(size_t index, const std::string& why) {
  if (damaged_.insert(index).second)
    base::Log(base::kLogWarning, kComponent,
              (stream_ ? path_ + ": " : std::string()) + why + " (the frame before it stays)");
}

bool CAnimation::Show(size_t index) {
  if (index == shown_.index)
    return true;
  if (damaged_.count(index) != 0)
    return false;  // said once; not decoded again on every wake-up while it is due
  if (index == ahead_.index) {
    std::swap(shown_, ahead_);
    ahead_.index = SIZE_MAX;
    shown_changed_ = true;
    return true;
  }
  std::string why;
  bool decoded = false;
  if (stream_) {
    // Frames of an animated PNG build on each other: decode in file order up to |index|, round
    // the end when it lies behind the decoder.
    size_t got = SIZE_MAX;
    for (size_t step = 0; step <= stream_->durations_ms().size() && got != index; ++step)
      decoded = stream_->DecodeNext(&ahead_.bitmap, &got, &why);
    decoded = decoded && got == index;
  } else {
    decoded = DecodeSequenceFrame(index, &ahead_.bitmap, &why);
  }
  ahead_.index = SIZE_MAX;
  if (!decoded) {
    ReportDamage(index, why);
    return false;
  }
  std::swap(shown_.bitmap, ahead_.bitmap);
  shown_.index = index;
  shown_changed_ = true;
  return true;
}

void CAnimation::PrepareNext() {
  if (still_ || (!stream_ && names_.empty()) || shown_.index == SIZE_MAX)
    return;
  const size_t count = stream_ ? stream_->durations_ms().size() : names_.size();
  const size_t next = (shown_.index + 1) % count;
  if (count < 2 || ahead_.index == next || damaged_.count(next) != 0)
    return;
  std::string why;
  if (stream_) {
    // Only the frame right after the decoder's position can be decoded ahead.
    if (stream_->next_index() % count != next)
      return;
    size_t got = SIZE_MAX;
    if (stream_->DecodeNext(&ahead_.bitmap, &got, &why)) {
      ahead_.index = got;
      return;
    }
    ReportDamage(got, why);
  } else if (DecodeSequenceFrame(next, &ahead_.bitmap, &why)) {
    ahead_.index = next;
    return;
  } else {
    ReportDamage(next, why);
  }
  ahead_.index = SIZE_MAX;
}

const picture::Bitmap& CAnimation::NumberedFrameAt(size_t index, bool* changed) {
  Show(index);
  *changed = shown_changed_;
  shown_changed_ = false;
  return shown_.bitmap;
}

const picture::Bitmap& CAnimation::FrameAt(uint64_t elapsed_ms,
                                           bool* changed,
                                           int64_t* next_change_ms) {
  if (still_) {
    *changed = !have_frame_;
    have_frame_ = true;
    *next_change_ms = -1;
    return frame_;
  }
  if (!names_.empty()) {
    const uint64_t interval = std::max<uint32_t>(sequence_interval_ms_.load(), 1u);
    const size_t index = static_cast<size_t>((elapsed_ms / interval) % names_.size());
    *next_change_ms =
        names_.size() > 1 ? static_cast<int64_t>(interval - elapsed_ms % interval) : -1;
    return NumberedFrameAt(index, changed);
  }
  if (stream_) {
    const std::vector<uint32_t>& durations = stream_->durations_ms();
    uint64_t into = stream_total_ms_ > 0 ? elapsed_ms % stream_total_ms_ : 0;
    size_t index = 0;
    while (index + 1 < durations.size() && into >= durations[index]) {
      into -= durations[index];
      ++index;
    }
    *next_change_ms = durations.size() > 1 ? static_cast<int64_t>(durations[index] - into) : -1;
    return NumberedFrameAt(index, changed);
  }
  return PixbufFrameAt(elapsed_ms, changed, next_change_ms);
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
