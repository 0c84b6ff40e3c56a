// Copyright the Velmora authors.

#include "engine/output/bitrate_controller.h"

#include <algorithm>

BitrateController::BitrateController(int32_t set_kbps, int32_t audio_kbps)
    : set_kbps_(std::max(set_kbps, 1)),
      audio_kbps_(std::max(audio_kbps, 0)),
      current_kbps_(set_kbps_) {}

int32_t BitrateController::floor_kbps() const {
  return std::max(set_kbps_ * kFloorPercent / 100, 1);
}

void BitrateController::SetTarget(int32_t set_kbps) {
  set_kbps_ = std::max(set_kbps, 1);
  current_kbps_ = set_kbps_;
  ceiling_kbps_.reset();
  recent_queue_.clear();
  delivery_samples_.clear();
  over_since_ms_.reset();
  short_since_ms_.reset();
  last_cut_ms_.reset();
  last_change_ms_.reset();
  probing_ = false;
  probe_after_ms_ = kProbeAfterMs;
}

int32_t BitrateController::AllowedKbps() const {
  if (!ceiling_kbps_)
    return set_kbps_;
  const int64_t allowed = static_cast<int64_t>(*ceiling_kbps_) * kCutMarginPercent / 100;
  return static_cast<int32_t>(
      std::clamp<int64_t>(allowed - audio_kbps_, floor_kbps(), static_cast<int64_t>(set_kbps_)));
}

BitrateController::Decision BitrateController::Cut(const Sample& sample, int32_t link_kbps) {
  Decision decision;
  decision.queue_ms = sample.queue_ms;
  decision.link_kbps = link_kbps;
  const int32_t margin_percent =
      std::max(kCutMarginPercent - sample.queue_ms / kDrainMsPerPercent, kMinCutMarginPercent);
  const int64_t target = static_cast<int64_t>(link_kbps) * margin_percent / 100 - audio_kbps_;
  // A cut always lowers the rate, by a tenth at least.
  const int32_t video_kbps = static_cast<int32_t>(std::max<int64_t>(
      std::min<int64_t>(target, static_cast<int64_t>(current_kbps_) * kCutMarginPercent / 100),
      floor_kbps()));
  if (video_kbps >= current_kbps_)
    return decision;  // at the floor already: the publisher's bounded queue does the rest
  if (probing_)
    probe_after_ms_ = std::min(probe_after_ms_ * 2, kMaxProbeAfterMs);
  probing_ = false;
  ceiling_kbps_ = link_kbps;
  current_kbps_ = video_kbps;
  last_cut_ms_ = last_change_ms_ = sample.now_ms;
  short_since_ms_.reset();
  decision.action = Action::kCut;
  decision.video_kbps = video_kbps;
  return decision;
}

BitrateController::Decision BitrateController::Update(const Sample& sample) {
  const int64_t now = sample.now_ms;
  Decision none;
  none.queue_ms = sample.queue_ms;
  none.link_kbps = sample.drain_bps >= 0 ? static_cast<int32_t>(sample.drain_bps / 1000) : -1;

  // The path's rate: the least of the delivery rates measured while the sender was not
  // application-limited over the last kEvidenceMaxAgeMs, with kMinEvidenceSamples of them at least.
  // A single reading can be far too high: a shaper's bucket lets the start of a burst through at
  // the line's rate.
  if (sample.delivery_bps > 0 && !sample.app_limited) {
    delivery_samples_.emplace_back(
        now, static_cast<int32_t>(std::min<int64_t>(sample.delivery_bps / 1000, INT32_MAX)));
  }
  while (!delivery_samples_.empty() && now - delivery_samples_.front().first > kEvidenceMaxAgeMs)
    delivery_samples_.pop_front();
  evidence_kbps_.reset();
  if (delivery_samples_.size() >= kMinEvidenceSamples) {
    for (const auto& [ms, kbps] : delivery_samples_)
      evidence_kbps_ = evidence_kbps_ ? std::min(*evidence_kbps_, kbps) : kbps;
  }
  const bool evidence_fresh = evidence_kbps_.has_value();

  if (sample.queue_ms > kCutQueueMs) {
    if (!over_since_ms_)
      over_since_ms_ = now;
  } else {
    over_since_ms_.reset();
  }
  if (sample.queue_ms < kShortQueueMs) {
    if (!short_since_ms_)
      short_since_ms_ = now;
  } else {
    short_since_ms_.reset();
  }

  // The queue kCutHoldMs ago (the oldest sample kept).
  recent_queue_.emplace_back(now, sample.queue_ms);
  while (recent_queue_.size() > 1 && now - recent_queue_[1].first >= kCutHoldMs)
    recent_queue_.pop_front();
  const bool shrinking = sample.queue_ms < recent_queue_.front().second;

  // Congestion: a queue that has stayed long, and not shrunk, while the link drains less than it
  // is given. A queue that fills for a round trip or two and empties (latency, a lost segment) is
  // not congestion. Without a drain figure (the first second of a link) nothing is judged.
  if (over_since_ms_ && now - *over_since_ms_ >= kCutHoldMs && !shrinking && none.link_kbps >= 0 &&
      (!last_cut_ms_ || now - *last_cut_ms_ >= kCutSpacingMs)) {
    const int64_t given_kbps = static_cast<int64_t>(current_kbps_) + audio_kbps_;
    const int64_t drained_kbps = none.link_kbps;
    const bool behind = drained_kbps * 100 < given_kbps * kKeepingUpPercent;
    // A long queue that the link only just keeps up with stays long: that is delay too.
    const bool late = sample.queue_ms > kLateQueueMs && drained_kbps <= given_kbps;
    // The path measured while full carries clearly more than it is given: the queue is a stall
    // (a lost segment waits a round trip), not a path too narrow.
    const bool room = evidence_fresh &&
                      static_cast<int64_t>(*evidence_kbps_) * 100 >= given_kbps * kEvidencePercent;
    if ((behind || late) && !room) {
      // What drained lately is the better figure when lower: the longer window still holds the
      // time before the link slowed.
      int32_t link_kbps = none.link_kbps;
      if (sample.recent_drain_bps >= 0)
        link_kbps = std::min(link_kbps, static_cast<int32_t>(sample.recent_drain_bps / 1000));
      Decision cut = Cut(sample, link_kbps);
      if (cut.action == Action::kCut)
        return cut;
    }
  }

  if (current_kbps_ >= set_kbps_)
    return none;
  // The link's ceiling rises on evidence that the path carries clearly more, or by a probe after
  // a long quiet spell at it.
  if (ceiling_kbps_ && evidence_fresh &&
      static_cast<int64_t>(*evidence_kbps_) * 100 >
          static_cast<int64_t>(*ceiling_kbps_) * kEvidencePercent) {
    ceiling_kbps_ = *evidence_kbps_;
    probing_ = false;
  }
  if (ceiling_kbps_ && !evidence_fresh && current_kbps_ >= AllowedKbps() && short_since_ms_ &&
      now - *short_since_ms_ >= probe_after_ms_ &&
      (!last_change_ms_ || now - *last_change_ms_ >= probe_after_ms_)) {
    ceiling_kbps_ = *ceiling_kbps_ + set_kbps_ * kProbePercent / 100;
    probing_ = true;
  }
  // A ceiling the set rate fits under is forgotten: the link is as good as it needs to be.
  if (ceiling_kbps_ && static_cast<int64_t>(*ceiling_kbps_) * kCutMarginPercent / 100 >=
                           static_cast<int64_t>(set_kbps_) + audio_kbps_) {
    ceiling_kbps_.reset();
    probing_ = false;
  }

  if (!short_since_ms_ || now - *short_since_ms_ < kStepIntervalMs ||
      (last_change_ms_ && now - *last_change_ms_ < kStepIntervalMs))
    return none;
  const int32_t allowed = AllowedKbps();
  const int32_t step = std::max(set_kbps_ * kStepPercent / 100, 1);
  const int32_t video_kbps = std::min(allowed, current_kbps_ + step);
  if (video_kbps <= current_kbps_)
    return none;
  current_kbps_ = video_kbps;
  last_change_ms_ = now;
  Decision up = none;
  up.action = Action::kStepUp;
  up.video_kbps = video_kbps;
  up.link_kbps = ceiling_kbps_ ? *ceiling_kbps_ : (evidence_fresh ? *evidence_kbps_ : -1);
  return up;
}
