// Copyright the Velmora authors.
// MergePolicy: decides, for an output's send loop, which queued packet goes out next so that video
// and audio leave in timestamp order without ever waiting for the slower stream. It holds only
// timestamps (what is in hand and each stream's position); the loop owns the packets, the queues,
// the waiting and the sending. No clock, no thread, no lock: one object per loop, used on the
// loop's thread.
//
// One round of the loop:
//   policy.BeginRound();
//   for (Step s = policy.Next(); s.pick != Pick::kNone; s = policy.Next()) {
//     send (or, for muted audio, drop) the entry in hand of s.pick;
//     if s.take_next, take that stream's next queued entry;
//     policy.Sent(s.pick, timestamp of the entry taken, or nullopt);
//   }
//   take an entry for each empty hand (NeedsVideo/NeedsAudio) and report them with Refill.
//
// The rules, with Lv and La the positions of the video and audio streams (unset at the start):
// - First round (a position unset): send the video entry in hand, then the audio entry in hand,
//   without taking further entries.
// - Lv < La: send video while its entry in hand is not newer than La; then, with the limit
//   max(La, Lv), send audio while its entry is not newer than the limit.
// - Otherwise: send audio while La <= Lv; then video while Lv <= max(La, Lv).
// - After a round an empty hand takes the next entry; its position becomes that entry's time, or,
//   with the queue empty, the time of the last entry ever taken of that stream (0 if none).
// Equal timestamps therefore send audio first, and a video entry reached while sending video whose
// time equals La still goes before that audio entry.

#ifndef ENGINE_OUTPUT_MERGE_POLICY_H_
#define ENGINE_OUTPUT_MERGE_POLICY_H_

#include <cstdint>
#include <optional>

class MergePolicy {
 public:
  enum class Pick { kNone, kVideo, kAudio };
  struct Step {
    Pick pick = Pick::kNone;
    bool take_next = false;  // after sending, take the stream's next entry into the hand
  };

  // "No position yet".
  static constexpr uint32_t kUnset = 0xFFFFFFFFu;

  // What the loop holds after its first takes (nullopt: that queue was empty).
  void Start(std::optional<uint32_t> video_ms, std::optional<uint32_t> audio_ms);

  void BeginRound();
  // The next entry to send in this round; Pick::kNone ends the round.
  Step Next();
  // The entry of |pick| was sent or dropped; |next_ms| is the entry taken in its place.
  void Sent(Pick pick, std::optional<uint32_t> next_ms);

  bool HasVideo() const { return have_video_; }
  bool HasAudio() const { return have_audio_; }
  // After a round: entries taken for the empty hands (ignored for a hand that is not empty).
  void Refill(std::optional<uint32_t> video_ms, std::optional<uint32_t> audio_ms);

  uint32_t video_position() const { return video_position_; }
  uint32_t audio_position() const { return audio_position_; }

 private:
  enum class Phase { kFirst, kVideoFirst, kAudioFirst };

  bool have_video_ = false;
  bool have_audio_ = false;
  uint32_t video_ms_ = 0;  // the entry in hand
  uint32_t audio_ms_ = 0;
  uint32_t video_position_ = kUnset;  // Lv
  uint32_t audio_position_ = kUnset;  // La
  uint32_t last_video_taken_ = 0;
  uint32_t last_audio_taken_ = 0;

  Phase phase_ = Phase::kFirst;
  int part_ = 0;        // 0: the leading stream of the round, 1: the other, 2: done
  uint32_t limit_ = 0;  // max(La, Lv) once the leading stream is done
};

#endif  // ENGINE_OUTPUT_MERGE_POLICY_H_
