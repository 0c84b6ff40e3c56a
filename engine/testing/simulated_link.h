// Copyright the Velmora authors.
// SimulatedPublish: a publish over a modelled link, in 10 ms ticks, for the bit rate controller's
// tests and the congestion benchmark. An encoder makes pictures at the rate it is given (a key
// frame every second, five times a picture's size) and sound at a fixed rate; pictures wait in the
// publisher's queue until the socket takes them (its unsent bytes capped at kSocketMs of the
// stream), sound goes straight to the socket; the link sends what the socket holds at its capacity
// of the moment (or nothing while it stalls) and the acknowledgements come back a round trip later.
// Every 100 ms a policy is handed what the publisher would sample (the queue in time, the bytes
// acknowledged, the delivery rate and whether the sender was application-limited) and answers the
// video rate to use. Pictures past a second of queue are dropped to the next key frame, as the
// publisher does.

#ifndef ENGINE_TESTING_SIMULATED_LINK_H_
#define ENGINE_TESTING_SIMULATED_LINK_H_

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/output/bitrate_controller.h"
#include "engine/output/drain_meter.h"

namespace velmora_test {

struct LinkSampleAt {
  int64_t now_ms = 0;
  int32_t queue_ms = 0;
  int64_t bytes_acked = 0;
  int64_t delivery_bps = -1;
  bool app_limited = true;
};

struct SecondRow {
  int second = 0;
  int32_t link_kbps = 0;
  int32_t video_kbps = 0;  // the rate in use at the end of the second
  int32_t max_queue_ms = 0;
  int64_t pictures_dropped = 0;
};

class SimulatedPublish {
 public:
  static constexpr int kTickMs = 10;
  static constexpr int kSampleMs = 100;
  static constexpr int kFrameRate = 30;
  static constexpr int kSocketMs = 500;
  static constexpr int32_t kMaxQueueMs = 1000;

  // |capacity_kbps(ms)|: the link's rate at that time (0: it stalls).
  SimulatedPublish(int32_t video_kbps,
                   int32_t audio_kbps,
                   int32_t rtt_ms,
                   std::function<int32_t(int64_t)> capacity_kbps)
      : video_kbps_(video_kbps),
        audio_kbps_(audio_kbps),
        rtt_ms_(rtt_ms),
        capacity_kbps_(std::move(capacity_kbps)) {}

  // A shaper that reports |kbps| for a backlog of 3 ticks at most (0: none).
  void SetBurstKbps(int32_t kbps) { burst_kbps_ = kbps; }

  // Runs |seconds|; |policy| answers the video rate for each sample. One row per second.
  std::vector<SecondRow> Run(int seconds,
                             const std::function<int32_t(const LinkSampleAt&)>& policy) {
    std::vector<SecondRow> rows;
    SecondRow row;
    for (int64_t now = kTickMs; now <= seconds * 1000LL; now += kTickMs) {
      Tick(now);
      row.max_queue_ms = std::max(row.max_queue_ms, QueueMs());
      if (now % kSampleMs == 0) {
        LinkSampleAt sample;
        sample.now_ms = now;
        sample.queue_ms = QueueMs();
        sample.bytes_acked = AckedBy(now);
        // As the kernel's latest reading: the path's rate when the sender had a backlog since the
        // last sample (a shaper's bucket shows the line's rate for a short backlog).
        sample.app_limited = longest_backlog_ticks_ == 0;
        sample.delivery_bps = sample.app_limited ? sent_last_kbps_ * 1000LL
                              : longest_backlog_ticks_ <= 3 && burst_kbps_ > 0
                                  ? burst_kbps_ * 1000LL
                                  : capacity_ * 1000LL;
        longest_backlog_ticks_ = 0;
        const int32_t kbps = policy(sample);
        if (kbps > 0)
          video_kbps_ = kbps;
      }
      if (now % 1000 == 0) {
        row.second = static_cast<int>(now / 1000);
        row.link_kbps = capacity_;
        row.video_kbps = video_kbps_;
        row.pictures_dropped = dropped_;
        rows.push_back(row);
        row = SecondRow();
      }
    }
    return rows;
  }

  // The queue in time: from the oldest media not yet on the wire (in the socket or the publisher)
  // to the newest.
  int32_t QueueMs() const {
    const int64_t oldest =
        !socket_.empty() ? socket_.front().ms : (!queue_.empty() ? queue_.front().ms : -1);
    const int64_t newest = !queue_.empty() ? queue_.back().ms : newest_in_socket_ms_;
    return oldest < 0 ? 0 : static_cast<int32_t>(std::max<int64_t>(0, newest - oldest));
  }

 private:
  struct Picture {
    int64_t ms;
    int64_t bytes;
    bool key;
  };

  void Tick(int64_t now) {
    capacity_ = capacity_kbps_(now);
    // The encoder: pictures on the frame grid, sound spread evenly.
    while (next_picture_ms_ <= now) {
      const bool key = next_picture_ms_ % 1000 < 1000 / kFrameRate;
      // A second holds 29 pictures and one key frame of five pictures' size.
      const int64_t picture = video_kbps_ * 1000LL / 8 / (kFrameRate + 4);
      Push({next_picture_ms_, key ? picture * 5 : picture, key});
      next_picture_ms_ += 1000 / kFrameRate;
    }
    // Sound goes straight on (it is never held back), the pictures while the socket has room.
    const int64_t room = (video_kbps_ + audio_kbps_) * kSocketMs / 8;
    AddToSocket({now, audio_kbps_ * kTickMs / 8, false});  // bits per ms = kbit/s
    while (!queue_.empty() && unsent_ < room) {
      AddToSocket(queue_.front());
      queue_.pop_front();
    }
    // The link sends at its capacity, oldest bytes first.
    int64_t can = capacity_ * kTickMs / 8;
    int64_t sent = 0;
    while (can > 0 && !socket_.empty()) {
      const int64_t part = std::min(can, socket_.front().bytes);
      socket_.front().bytes -= part;
      can -= part;
      sent += part;
      if (socket_.front().bytes == 0)
        socket_.pop_front();
    }
    unsent_ -= sent;
    sent_total_ += sent;
    link_full_ = unsent_ > 0;
    backlog_ticks_ = link_full_ ? backlog_ticks_ + 1 : 0;
    longest_backlog_ticks_ = std::max(longest_backlog_ticks_, backlog_ticks_);
    sent_last_kbps_ = sent * 8 / kTickMs;
    sent_at_.push_back({now, sent_total_});
    while (sent_at_.size() > 1 && now - sent_at_[1].first >= rtt_ms_)
      sent_at_.pop_front();
  }

  void AddToSocket(const Picture& chunk) {
    socket_.push_back(chunk);
    unsent_ += chunk.bytes;
    newest_in_socket_ms_ = std::max(newest_in_socket_ms_, chunk.ms);
  }

  void Push(const Picture& picture) {
    if (awaiting_key_ && !picture.key) {
      ++dropped_;
      return;
    }
    awaiting_key_ = false;
    queue_.push_back(picture);
    if (QueueMs() <= kMaxQueueMs)
      return;
    // Past a second: the groups before the newest key frame go; failing that, all but a leading
    // key frame, until the next one.
    const auto newest_key =
        std::find_if(queue_.rbegin(), queue_.rend(), [](const Picture& p) { return p.key; });
    if (newest_key != queue_.rend()) {
      const auto first_kept = std::prev(newest_key.base());
      dropped_ += first_kept - queue_.begin();
      queue_.erase(queue_.begin(), first_kept);
    }
    if (QueueMs() > kMaxQueueMs) {
      const size_t keep = queue_.front().key ? 1 : 0;
      dropped_ += static_cast<int64_t>(queue_.size() - keep);
      queue_.resize(keep);
      awaiting_key_ = true;
    }
  }

  // The bytes acknowledged by |now|: those sent a round trip before.
  int64_t AckedBy(int64_t now) const {
    int64_t acked = 0;
    for (const auto& [ms, total] : sent_at_) {
      if (now - ms >= rtt_ms_)
        acked = total;
    }
    return acked;
  }

  int32_t video_kbps_;
  const int32_t audio_kbps_;
  const int32_t rtt_ms_;
  const std::function<int32_t(int64_t)> capacity_kbps_;
  int32_t capacity_ = 0;
  int64_t next_picture_ms_ = 0;
  std::deque<Picture> queue_;
  std::deque<Picture> socket_;  // what the socket holds, unsent, by the time it was made
  int64_t newest_in_socket_ms_ = 0;
  bool awaiting_key_ = false;
  int64_t dropped_ = 0;
  int64_t unsent_ = 0;
  int64_t sent_total_ = 0;
  int64_t sent_last_kbps_ = 0;
  bool link_full_ = false;
  int backlog_ticks_ = 0;
  int longest_backlog_ticks_ = 0;  // since the last sample
  int32_t burst_kbps_ = 0;
  std::deque<std::pair<int64_t, int64_t>> sent_at_;
};

// The bit rate controller as the publisher drives it, as a policy for SimulatedPublish::Run: the
// drain from the acknowledged bytes, the decision applied at once, the times of its cuts noted.
struct ControllerPolicy {
  ControllerPolicy(int32_t set_kbps, int32_t audio_kbps) : controller(set_kbps, audio_kbps) {}

  int32_t operator()(const LinkSampleAt& at) {
    drain.Add(at.now_ms, at.bytes_acked);
    BitrateController::Sample sample;
    sample.now_ms = at.now_ms;
    sample.queue_ms = at.queue_ms;
    sample.drain_bps = drain.RateBps();
    sample.recent_drain_bps = drain.RecentRateBps();
    sample.delivery_bps = at.delivery_bps;
    sample.app_limited = at.app_limited;
    const BitrateController::Decision decision = controller.Update(sample);
    if (decision.action == BitrateController::Action::kCut)
      cut_ms.push_back(at.now_ms);
    return decision.action == BitrateController::Action::kNone ? 0 : decision.video_kbps;
  }

  BitrateController controller;
  DrainMeter drain;
  std::vector<int64_t> cut_ms;
};

}  // namespace velmora_test

#endif  // ENGINE_TESTING_SIMULATED_LINK_H_
