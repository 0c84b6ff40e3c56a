// Copyright the Velmora authors.
// BitrateController: decides the publishing video encoder's bit rate from what the link says, so
// that a link slower than the stream costs picture quality instead of delay. It holds only rates
// and times: the publisher feeds it a sample of its queue and its link every ~100 ms and applies
// what it returns (x264 reconfigured at the new rate). No thread, no lock; the time is handed in.
//
// Cut: when more than kCutQueueMs has waited (the stream's time from the oldest media not yet on
// the wire to the newest) for kCutHoldMs without shrinking over that time, and the link drains
// less than kKeepingUpPercent of what it is given (or more than kLateQueueMs waits and the link
// drains no more than it is given), unless the transport's delivery rate measured while the sender
// was not application-limited says the path carries kEvidencePercent of what it is given (then
// the queue is a stall: a lost segment waits a round trip), the rate falls to kCutMarginPercent of
// what the link drains, less a further percent per kDrainMsPerPercent queued (down to
// kMinCutMarginPercent, so the backlog drains within seconds), less the audio, never below
// kFloorPercent of the set rate. What drained is remembered as the link's ceiling. Cuts are at
// least kCutSpacingMs apart, so one cut is seen to work before the next. A queue that fills for a
// round trip or two and empties again (latency, a lost segment) shrinks and is not congestion.
//
// Step up: once the queue has stayed under kShortQueueMs for kStepIntervalMs, the rate rises by
// kStepPercent of the set rate a step, kStepIntervalMs apart, up to the set rate but never above
// kCutMarginPercent of the ceiling (less the audio): a link that was found slow is not probed by
// overshooting it again, which is what makes rates saw. The ceiling rises on evidence: the
// transport's delivery rate measured while the sender was not application-limited (a key frame's
// burst fills the path for a moment), the least of at least kMinEvidenceSamples such readings over
// kEvidenceMaxAgeMs, above the ceiling by kEvidencePercent. Fresh evidence that the path carries
// no more than the ceiling holds the rate where it is. No such reading at all for
// kEvidenceMaxAgeMs means the sender never filled the path: after kProbeAfterMs at the ceiling with
// a short queue the ceiling is raised by kProbePercent of the set rate (a probe), and a probe that
// ends in a cut doubles that wait, up to kMaxProbeAfterMs. A cut takes the lower of what drained
// over the last second and over the last half second.
//
// A host's own rate change (SetTarget) is the new set rate: the encoder runs at it and what was
// learnt of the link is forgotten.

#ifndef ENGINE_OUTPUT_BITRATE_CONTROLLER_H_
#define ENGINE_OUTPUT_BITRATE_CONTROLLER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

class BitrateController {
 public:
  static constexpr int32_t kCutQueueMs = 200;
  static constexpr int32_t kCutHoldMs = 200;
  static constexpr int32_t kLateQueueMs = 500;
  static constexpr int32_t kCutSpacingMs = 1000;
  static constexpr int32_t kCutMarginPercent = 90;
  static constexpr int32_t kDrainMsPerPercent = 40;
  static constexpr int32_t kMinCutMarginPercent = 60;
  // The link keeps up while it drains at least this share of what it is given.
  static constexpr int32_t kKeepingUpPercent = 95;
  static constexpr int32_t kShortQueueMs = 100;
  static constexpr int32_t kStepIntervalMs = 1000;
  static constexpr int32_t kStepPercent = 15;
  static constexpr int32_t kFloorPercent = 10;
  static constexpr int32_t kEvidencePercent = 110;
  static constexpr int32_t kEvidenceMaxAgeMs = 3000;
  static constexpr size_t kMinEvidenceSamples = 2;
  static constexpr int32_t kProbeAfterMs = 1000;
  static constexpr int32_t kMaxProbeAfterMs = 60000;
  static constexpr int32_t kProbePercent = 15;

  struct Sample {
    int64_t now_ms = 0;
    // Video waiting in the publisher's queue plus the socket's unsent bytes at the current rate.
    int32_t queue_ms = 0;
    // What the link drained (bytes acknowledged) over the last second or so, in bit/s; -1 unknown.
    int64_t drain_bps = -1;
    // The same over the last half second or so (it follows a change sooner); -1 unknown.
    int64_t recent_drain_bps = -1;
    // The transport's delivery rate in bit/s (-1 unknown), and whether the sender was
    // application-limited when it was measured (then it is only a lower bound).
    int64_t delivery_bps = -1;
    bool app_limited = true;
  };

  enum class Action { kNone, kCut, kStepUp };
  struct Decision {
    Action action = Action::kNone;
    int32_t video_kbps = 0;  // the encoder's new rate (kCut, kStepUp)
    int32_t queue_ms = 0;    // as sampled
    int32_t link_kbps = 0;   // what the link was judged to carry, audio included (-1 unknown)
  };

  // |set_kbps|: the host's video rate (positive); |audio_kbps|: the audio beside it.
  BitrateController(int32_t set_kbps, int32_t audio_kbps);

  Decision Update(const Sample& sample);
  void SetTarget(int32_t set_kbps);

  int32_t set_kbps() const { return set_kbps_; }
  int32_t current_kbps() const { return current_kbps_; }
  int32_t floor_kbps() const;

 private:
  // The video rate the link's ceiling allows (the set rate without a ceiling).
  int32_t AllowedKbps() const;
  Decision Cut(const Sample& sample, int32_t link_kbps);

  int32_t set_kbps_;
  const int32_t audio_kbps_;
  int32_t current_kbps_;

  std::optional<int32_t> ceiling_kbps_;  // total, audio included
  // Delivery rates measured while not application-limited, of the last kEvidenceMaxAgeMs (time,
  // kbit/s), and the least of them (with enough of them).
  std::deque<std::pair<int64_t, int32_t>> delivery_samples_;
  std::optional<int32_t> evidence_kbps_;
  // The queue at the samples of the last kCutHoldMs (time, ms queued).
  std::deque<std::pair<int64_t, int32_t>> recent_queue_;
  std::optional<int64_t> over_since_ms_;   // the queue is above kCutQueueMs since
  std::optional<int64_t> short_since_ms_;  // the queue is below kShortQueueMs since
  std::optional<int64_t> last_cut_ms_;
  std::optional<int64_t> last_change_ms_;
  bool probing_ = false;  // the ceiling was last raised by a probe
  int32_t probe_after_ms_ = kProbeAfterMs;
};

#endif  // ENGINE_OUTPUT_BITRATE_CONTROLLER_H_
