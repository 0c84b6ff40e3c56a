// Copyright the Velmora authors.
// The reconnection pacing: a table of rounds and the pause each leaves, times handed in.

#include "engine/output/reconnect_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Event {
  enum Kind { kFail, kSucceed, kAsk } kind;
  uint32_t now_ms;
  uint32_t expected_pause_ms;  // for kAsk
};

TEST(ReconnectPacingTest, PausesGrowFromAQuarterSecondToACapAndVanishAfterASuccess) {
  using E = Event;
  const std::vector<Event> events = {
      // Nothing failed yet: the first round starts at once.
      {E::kAsk, 1000, 0},
      // Failed rounds: 250, 500, then capped at 750.
      {E::kFail, 1000, 0},
      {E::kAsk, 1000, 250},
      {E::kAsk, 1100, 150},
      {E::kAsk, 1250, 0},
      {E::kFail, 1250, 0},
      {E::kAsk, 1250, 500},
      {E::kFail, 1750, 0},
      {E::kAsk, 1750, 750},
      {E::kAsk, 2300, 200},
      {E::kFail, 2500, 0},
      {E::kAsk, 2500, 750},
      {E::kAsk, 9000, 0},  // waited longer than asked: go now
      // A round that connects: the next round (after the next send failure) starts at once, and
      // the next failure starts small again.
      {E::kSucceed, 9000, 0},
      {E::kAsk, 9000, 0},
      {E::kFail, 20000, 0},
      {E::kAsk, 20000, 250},
  };
  CReconnectPacing pacing;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    switch (e.kind) {
      case E::kFail:
        pacing.RoundFailed(e.now_ms);
        break;
      case E::kSucceed:
        pacing.RoundSucceeded();
        break;
      case E::kAsk:
        EXPECT_EQ(pacing.PauseMs(e.now_ms), e.expected_pause_ms) << "event " << i;
        break;
    }
  }
}

TEST(ReconnectPacingTest, KeepsCountingAcrossTheTickCountWrap) {
  CReconnectPacing pacing;
  pacing.RoundFailed(0xFFFFFF00u);  // 256 ms before the counter wraps
  EXPECT_EQ(pacing.PauseMs(0xFFFFFF00u), 250u);
  EXPECT_EQ(pacing.PauseMs(0xFFFFFFF0u), 10u);
  EXPECT_EQ(pacing.PauseMs(10u), 0u);
  EXPECT_EQ(pacing.failed_rounds(), 1);
}

}  // namespace
