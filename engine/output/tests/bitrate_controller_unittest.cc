// Copyright the Velmora authors.
// BitrateController on traces of a modelled publish (SimulatedPublish): a link shaped below the
// stream and lifted, latency with lost segments on a link with room, a link below the floor, and
// the host's own rate change. DrainMeter beside it.

#include "engine/output/bitrate_controller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "engine/output/drain_meter.h"
#include "engine/testing/simulated_link.h"

namespace {

using velmora_test::ControllerPolicy;
using velmora_test::SecondRow;
using velmora_test::SimulatedPublish;

constexpr int32_t kSetKbps = 2500;
constexpr int32_t kAudioKbps = 128;

void Print(const char* title, const std::vector<SecondRow>& rows) {
  std::printf("%s\n  s  link  video  queue\n", title);
  for (const SecondRow& row : rows)
    std::printf("%3d %5d %6d %6d\n", row.second, row.link_kbps, row.video_kbps, row.max_queue_ms);
}

// 6000 kbit/s, shaped to 1200 from 10 s to 30 s, then lifted: cut within a second, the queue
// never past a second, back to 95 % of the set rate within 10 s of the lift with at most one more
// cut. The shaper reports the line's rate for the start of each burst now and then (a bucket), as
// tc's tbf does; the controller is not misled into raising the rate while shaped.
TEST(BitrateControllerTest, ShapedLinkCutsWithinASecondAndRecoversWithinTenSeconds) {
  SimulatedPublish publish(kSetKbps, kAudioKbps, 20,
                           [](int64_t ms) { return ms > 10000 && ms <= 30000 ? 1200 : 6000; });
  publish.SetBurstKbps(500000);
  ControllerPolicy control(kSetKbps, kAudioKbps);
  const std::vector<SecondRow> rows = publish.Run(45, std::ref(control));
  Print("shaped 10 s to 30 s", rows);

  ASSERT_FALSE(control.cut_ms.empty());
  EXPECT_GT(control.cut_ms.front(), 10000);
  EXPECT_LE(control.cut_ms.front(), 11000);
  int cuts_after_lift = 0;
  for (int64_t ms : control.cut_ms)
    cuts_after_lift += ms > 30000 ? 1 : 0;
  EXPECT_LE(cuts_after_lift, 1);
  for (const SecondRow& row : rows) {
    EXPECT_LE(row.max_queue_ms, 1000) << "second " << row.second;
    EXPECT_EQ(row.pictures_dropped, 0) << "second " << row.second;
    if (row.second >= 40) {
      EXPECT_GE(row.video_kbps, kSetKbps * 95 / 100) << "second " << row.second;
    }
    if (row.second <= 10) {
      EXPECT_EQ(row.video_kbps, kSetKbps) << "second " << row.second;
    }
    if (row.second > 11 && row.second <= 30) {
      EXPECT_LE(row.video_kbps, 1200 - kAudioKbps) << "second " << row.second;
    }
  }
}

// 200 ms of round trip and lost segments (a stall of one round trip now and then, about once a
// second) on a link of 6000 kbit/s: the queue jumps and empties again; nothing is cut.
TEST(BitrateControllerTest, LatencyAndLossWithRoomCutNothing) {
  uint32_t seed = 12345;
  int64_t stall_until = 0;
  auto capacity = [&](int64_t ms) {
    if (ms < stall_until)
      return 0;
    seed = seed * 1664525u + 1013904223u;
    if ((seed >> 8) % 100 == 0)  // once a second on average, in 10 ms ticks
      stall_until = ms + 200;
    return 6000;
  };
  SimulatedPublish publish(kSetKbps, kAudioKbps, 200, capacity);
  ControllerPolicy control(kSetKbps, kAudioKbps);
  const std::vector<SecondRow> rows = publish.Run(60, std::ref(control));
  EXPECT_TRUE(control.cut_ms.empty()) << "first cut at " << control.cut_ms.front() << " ms";
  for (const SecondRow& row : rows)
    EXPECT_EQ(row.video_kbps, kSetKbps);
}

// A link far below the stream: the rate stops at a tenth of the set rate; the queue's bound does
// the rest.
TEST(BitrateControllerTest, NeverBelowTheFloor) {
  SimulatedPublish publish(kSetKbps, kAudioKbps, 20, [](int64_t) { return 150; });
  ControllerPolicy control(kSetKbps, kAudioKbps);
  const std::vector<SecondRow> rows = publish.Run(20, std::ref(control));
  EXPECT_FALSE(control.cut_ms.empty());
  for (const SecondRow& row : rows)
    EXPECT_GE(row.video_kbps, kSetKbps / 10);
  EXPECT_EQ(rows.back().video_kbps, kSetKbps / 10);
  EXPECT_EQ(control.controller.floor_kbps(), kSetKbps / 10);
}

// The host sets a new rate while a cut holds: it is the new set rate and the current one, and
// what was learnt of the link is forgotten (no step is held back by the old ceiling).
TEST(BitrateControllerTest, HostRateChangeResetsTheController) {
  BitrateController controller(kSetKbps, kAudioKbps);
  BitrateController::Sample sample;
  sample.drain_bps = 1200000;
  for (int64_t ms = 0; ms <= 1000; ms += 100) {
    sample.now_ms = ms;
    sample.queue_ms = 400;
    controller.Update(sample);
  }
  ASSERT_LT(controller.current_kbps(), 1200);
  controller.SetTarget(1500);
  EXPECT_EQ(controller.set_kbps(), 1500);
  EXPECT_EQ(controller.current_kbps(), 1500);
  EXPECT_EQ(controller.floor_kbps(), 150);
  // A short queue afterwards changes nothing: it runs at the set rate already.
  for (int64_t ms = 1100; ms <= 5000; ms += 100) {
    sample.now_ms = ms;
    sample.queue_ms = 0;
    sample.drain_bps = 1600000;
    EXPECT_EQ(controller.Update(sample).action, BitrateController::Action::kNone);
  }
  EXPECT_EQ(controller.current_kbps(), 1500);
}

// A long queue is not congestion while the link drains what it is given, unless it passes
// kLateQueueMs; without a drain figure nothing is judged.
TEST(BitrateControllerTest, CutsOnlyWhenTheLinkFallsBehind) {
  struct Case {
    int32_t queue_ms;
    int64_t drain_bps;
    bool cut;
  };
  const Case cases[] = {
      {300, 2628000, false},  // keeps up: a burst being sent
      {300, 2000000, true},   // behind
      {600, 2628000, true},   // too late whatever it drains
      {600, -1, false},       // no figure yet
      {150, 1000000, false},  // short enough
  };
  for (const Case& c : cases) {
    BitrateController controller(kSetKbps, kAudioKbps);
    bool cut = false;
    for (int64_t ms = 0; ms <= BitrateController::kCutHoldMs + 100; ms += 100) {
      BitrateController::Sample sample;
      sample.now_ms = ms;
      sample.queue_ms = c.queue_ms;
      sample.drain_bps = c.drain_bps;
      cut = cut || controller.Update(sample).action == BitrateController::Action::kCut;
    }
    EXPECT_EQ(cut, c.cut) << c.queue_ms << " ms, " << c.drain_bps << " bit/s";
  }
}

TEST(DrainMeterTest, AcknowledgedBytesOverTheLastSecond) {
  DrainMeter meter;
  meter.Add(0, 0);
  meter.Add(400, 40000);
  EXPECT_EQ(meter.RateBps(), -1);  // under half a second of samples
  for (int64_t ms = 500; ms <= 3000; ms += 100)
    meter.Add(ms, ms * 100);  // 100 bytes per ms: 800 kbit/s
  EXPECT_EQ(meter.RateBps(), 800000);
  meter.Add(3100, 3000 * 100);  // nothing acknowledged for 100 ms
  EXPECT_EQ(meter.RateBps(), 720000);
  meter.Add(3200, -1);  // no figure: nothing recorded
  EXPECT_EQ(meter.RateBps(), 720000);
  meter.Reset();
  EXPECT_EQ(meter.RateBps(), -1);
}

}  // namespace
