// Copyright the Velmora authors.
// The bit rate controller and an anchor's policy on the same modelled link (SimulatedPublish):
// a link of --link kbit/s shaped to --shaped for 20 s (from 10 s to 30 s), then lifted, with
// --bitrate kbit/s of video and 128 of sound. One row per second: the link, each policy's video
// rate and the longest queue of that second; then, for each, when it first cut, how many cuts
// came after the lift, when it was back to 95 % of the set rate, its longest queue and the
// pictures dropped.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/testing/simulated_link.h"

namespace {

using velmora_test::ControllerPolicy;
using velmora_test::LinkSampleAt;
using velmora_test::SecondRow;
using velmora_test::SimulatedPublish;

constexpr int32_t kAudioKbps = 128;
constexpr int kShapedFromS = 10;
constexpr int kShapedToS = 30;
constexpr int kSeconds = 60;

struct Outcome {
  std::vector<SecondRow> rows;
  std::vector<int64_t> cut_ms;
};

// The anchor: at more than 200 ms queued, the rate becomes the throughput of the last 1.5 s less
// the sound (at most once a second); after 4 s without a change, 10 % of the set rate back.
struct Anchor {
  explicit Anchor(int32_t set_kbps) : set(set_kbps), current(set_kbps) {}
  const int32_t set;
  int32_t current;
  int64_t last_change_ms = -100000;
  std::deque<std::pair<int64_t, int64_t>> acked;
  std::vector<int64_t>* cut_ms = nullptr;
  int32_t operator()(const LinkSampleAt& at) {
    acked.emplace_back(at.now_ms, at.bytes_acked);
    while (acked.size() > 2 && at.now_ms - acked[1].first >= 1500)
      acked.pop_front();
    const int64_t span = acked.back().first - acked.front().first;
    if (at.queue_ms > 200 && span >= 1000 && at.now_ms - last_change_ms >= 1000) {
      const int64_t throughput = (acked.back().second - acked.front().second) * 8 / span;
      const int32_t next = static_cast<int32_t>(std::max<int64_t>(throughput - kAudioKbps, 100));
      if (next < current) {
        current = next;
        last_change_ms = at.now_ms;
        cut_ms->push_back(at.now_ms);
        return current;
      }
    }
    if (at.queue_ms <= 200 && current < set && at.now_ms - last_change_ms >= 4000) {
      current = std::min(set, current + set / 10);
      last_change_ms = at.now_ms;
      return current;
    }
    return 0;
  }
};

void Summary(const char* name, const Outcome& outcome, int32_t set_kbps) {
  const int64_t shaped_ms = kShapedFromS * 1000LL;
  const int64_t lifted_ms = kShapedToS * 1000LL;
  int64_t first_cut = -1;
  int after_lift = 0;
  for (int64_t ms : outcome.cut_ms) {
    if (first_cut < 0 && ms > shaped_ms)
      first_cut = ms - shaped_ms;
    after_lift += ms > lifted_ms ? 1 : 0;
  }
  int back = -1;
  int32_t max_queue = 0;
  for (const SecondRow& row : outcome.rows) {
    max_queue = std::max(max_queue, row.max_queue_ms);
    if (back < 0 && row.second > kShapedToS && row.video_kbps * 100 >= set_kbps * 95)
      back = row.second - kShapedToS;
  }
  std::printf(
      "%-10s first cut %lld ms after the shaping, %d cuts after the lift, back to 95 %% %d s after "
      "the lift, longest queue %d ms, %lld pictures dropped\n",
      name, static_cast<long long>(first_cut), after_lift, back, max_queue,
      static_cast<long long>(outcome.rows.back().pictures_dropped));
}

int32_t IntOption(int argc, char** argv, const char* name, int32_t fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0)
      return static_cast<int32_t>(std::atoi(argv[i + 1]));
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t link_kbps = IntOption(argc, argv, "--link", 6000);
  const int32_t shaped_kbps = IntOption(argc, argv, "--shaped", 1200);
  const int32_t set_kbps = IntOption(argc, argv, "--bitrate", 2500);
  const int32_t rtt_ms = IntOption(argc, argv, "--rtt", 20);
  if (link_kbps <= 0 || shaped_kbps <= 0 || set_kbps <= 0 || rtt_ms < 0) {
    std::fprintf(stderr,
                 "usage: bitrate_policy_bench [--link KBPS] [--shaped KBPS] [--bitrate KBPS] "
                 "[--rtt MS] (positive values)\n");
    return 2;
  }
  const auto capacity = [&](int64_t ms) {
    return ms > kShapedFromS * 1000LL && ms <= kShapedToS * 1000LL ? shaped_kbps : link_kbps;
  };

  Outcome ours, anchor;
  ControllerPolicy controlled(set_kbps, kAudioKbps);
  ours.rows =
      SimulatedPublish(set_kbps, kAudioKbps, rtt_ms, capacity).Run(kSeconds, std::ref(controlled));
  ours.cut_ms = controlled.cut_ms;
  Anchor anchor_policy(set_kbps);
  anchor_policy.cut_ms = &anchor.cut_ms;
  anchor.rows = SimulatedPublish(set_kbps, kAudioKbps, rtt_ms, capacity)
                    .Run(kSeconds, std::ref(anchor_policy));

  std::printf(
      "video %d kbit/s + sound %d over a link of %d kbit/s (rtt %d ms), shaped to %d from "
      "%d s to %d s\n",
      set_kbps, kAudioKbps, link_kbps, rtt_ms, shaped_kbps, kShapedFromS, kShapedToS);
  std::printf("   s   link | controller kbit/s queue ms | anchor kbit/s queue ms\n");
  for (size_t i = 0; i < ours.rows.size(); ++i) {
    std::printf("%4d %6d | %17d %8d | %13d %8d\n", ours.rows[i].second, ours.rows[i].link_kbps,
                ours.rows[i].video_kbps, ours.rows[i].max_queue_ms, anchor.rows[i].video_kbps,
                anchor.rows[i].max_queue_ms);
  }
  Summary("controller", ours, set_kbps);
  Summary("anchor", anchor, set_kbps);
  return 0;
}
