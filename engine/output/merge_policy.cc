// Copyright the Velmora authors.

#include "engine/output/merge_policy.h"

#include <algorithm>

#include "base/tick_count.h"

MergePolicy::Pick MergePolicy::Next(std::optional<uint32_t> video_ms,
                                    std::optional<uint32_t> audio_ms,
                                    int64_t now_ms) {
  // An entry in hand ends that stream's stall, so the stream is waited for again later.
  if (video_ms)
    video_.stalled = false;
  if (audio_ms)
    audio_.stalled = false;
  if (video_ms && audio_ms) {
    waiting_since_ms_.reset();
    // Strictly older video goes first, and equal times pick audio.
    return base::TickDiff(*video_ms, *audio_ms) < 0 ? Pick::kVideo : Pick::kAudio;
  }
  if (video_ms)
    return Lone(Pick::kVideo, *video_ms, audio_, now_ms);
  if (audio_ms)
    return Lone(Pick::kAudio, *audio_ms, video_, now_ms);
  waiting_since_ms_.reset();
  return Pick::kNone;
}

MergePolicy::Pick MergePolicy::Lone(Pick pick, uint32_t ms, Stream& other, int64_t now_ms) {
  if (flushing_ || other.stalled ||
      (other.last_written && base::TickDiff(ms, *other.last_written) <= kMaxDisorderMs)) {
    waiting_since_ms_.reset();
    return pick;
  }
  if (!waiting_since_ms_)
    waiting_since_ms_ = now_ms;
  if (now_ms - *waiting_since_ms_ < kMaxDisorderMs)
    return Pick::kWait;
  // After 150 ms of the clock the other stream counts as stalled and the entry goes.
  other.stalled = true;
  waiting_since_ms_.reset();
  return pick;
}

int64_t MergePolicy::WaitMs(int64_t now_ms) const {
  if (!waiting_since_ms_)
    return 1;
  return std::max<int64_t>(1, *waiting_since_ms_ + kMaxDisorderMs - now_ms);
}

void MergePolicy::Written(Pick pick, uint32_t ms) {
  Stream& stream = pick == Pick::kVideo ? video_ : audio_;
  // Only a newer time moves last_written, so a late, older entry does not lower the bound Lone
  // compares against.
  if (!stream.last_written || base::TickDiff(ms, *stream.last_written) > 0)
    stream.last_written = ms;
}

bool MergePolicy::Stamp(uint32_t ms, uint32_t* output_ms) {
  if (!base_ms_)
    base_ms_ = ms;
  const int32_t since_base = base::TickDiff(ms, *base_ms_);
  if (since_base < 0)
    return false;
  *output_ms = static_cast<uint32_t>(since_base);
  // newest_output_ms_ only rises, so HeaderMs never steps back.
  newest_output_ms_ = std::max(newest_output_ms_, *output_ms);
  return true;
}
