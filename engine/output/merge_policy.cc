// Copyright the Velmora authors.

#include "engine/output/merge_policy.h"

#include <algorithm>

void MergePolicy::Start(std::optional<uint32_t> video_ms, std::optional<uint32_t> audio_ms) {
  *this = MergePolicy();
  have_video_ = video_ms.has_value();
  have_audio_ = audio_ms.has_value();
  video_ms_ = last_video_taken_ = video_ms.value_or(0);
  audio_ms_ = last_audio_taken_ = audio_ms.value_or(0);
}

void MergePolicy::BeginRound() {
  part_ = 0;
  if (video_position_ == kUnset || audio_position_ == kUnset)
    phase_ = Phase::kFirst;
  else if (video_position_ < audio_position_)
    phase_ = Phase::kVideoFirst;
  else
    phase_ = Phase::kAudioFirst;
}

MergePolicy::Step MergePolicy::Next() {
  switch (phase_) {
    case Phase::kFirst:
      if (part_ == 0) {
        part_ = 1;
        if (have_video_) {
          video_position_ = video_ms_;
          return {Pick::kVideo, false};
        }
      }
      if (part_ == 1) {
        part_ = 2;
        if (have_audio_) {
          audio_position_ = audio_ms_;
          return {Pick::kAudio, false};
        }
      }
      return {};
    case Phase::kVideoFirst:
      if (part_ == 0) {
        if (have_video_ && video_ms_ <= audio_position_)
          return {Pick::kVideo, true};
        part_ = 1;
        limit_ = std::max(audio_position_, video_position_);
      }
      if (part_ == 1 && have_audio_ && audio_ms_ <= limit_)
        return {Pick::kAudio, true};
      part_ = 2;
      return {};
    case Phase::kAudioFirst:
      if (part_ == 0) {
        if (have_audio_ && audio_position_ <= video_position_)
          return {Pick::kAudio, true};
        part_ = 1;
        limit_ = std::max(audio_position_, video_position_);
      }
      if (part_ == 1 && have_video_ && video_position_ <= limit_)
        return {Pick::kVideo, true};
      part_ = 2;
      return {};
  }
  return {};
}

void MergePolicy::Sent(Pick pick, std::optional<uint32_t> next_ms) {
  if (pick == Pick::kVideo) {
    have_video_ = next_ms.has_value();
    if (have_video_)
      video_ms_ = video_position_ = last_video_taken_ = *next_ms;
  } else if (pick == Pick::kAudio) {
    have_audio_ = next_ms.has_value();
    if (have_audio_)
      audio_ms_ = audio_position_ = last_audio_taken_ = *next_ms;
  }
}

void MergePolicy::Refill(std::optional<uint32_t> video_ms, std::optional<uint32_t> audio_ms) {
  if (!have_video_) {
    if (video_ms) {
      have_video_ = true;
      video_ms_ = last_video_taken_ = *video_ms;
    }
    video_position_ = last_video_taken_;
  }
  if (!have_audio_) {
    if (audio_ms) {
      have_audio_ = true;
      audio_ms_ = last_audio_taken_ = *audio_ms;
    }
    audio_position_ = last_audio_taken_;
  }
}
