// Copyright the Velmora authors.
// The reconnection pacing under the publisher's policy and the network source's: a table of
// events and the pause each leaves, times handed in.

#include "base/reconnect_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace base {
namespace {

struct Event {
  enum Kind { kFail, kConnect, kAsk } kind;
  uint32_t now_ms;
  uint32_t expected_pause_ms;  // for kAsk
};

// The publisher: 250 ms, doubling, capped at 750; every connection counts as recovery.
constexpr ReconnectPacing::Policy kPublisher{250, 750, 0};
// The network media source: 500 ms, doubling, capped at 4 s; recovered after 5 s of play.
constexpr ReconnectPacing::Policy kNetworkSource{500, 4000, 5000};

struct Case {
  const char* name;
  ReconnectPacing::Policy policy;
  std::vector<Event> events;
  int failures_at_end;
};

TEST(ReconnectPacingTest, PausesGrowToTheCapAndStartSmallAfterRecovery) {
  using E = Event;
  const Case cases[] = {
      {"publisher",
       kPublisher,
       {
           {E::kAsk, 1000, 0},  // nothing failed yet: the first round starts at once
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
           // A round that connects: the next round (after the next send failure) starts at
           // once, and the next failure starts small again.
           {E::kConnect, 9000, 0},
           {E::kAsk, 9000, 0},
           {E::kFail, 20000, 0},
           {E::kAsk, 20000, 250},
       },
       1},
      {"network source",
       kNetworkSource,
       {
           {E::kConnect, 0, 0},
           {E::kFail, 100, 0},  // dropped soon after opening: no recovery
           {E::kAsk, 100, 500},
           {E::kFail, 600, 0},
           {E::kAsk, 600, 1000},
           {E::kFail, 1600, 0},
           {E::kAsk, 1600, 2000},
           {E::kFail, 3600, 0},
           {E::kAsk, 3600, 4000},
           {E::kFail, 7600, 0},
           {E::kAsk, 7600, 4000},
           // Back, but dropped again before it played steadily: the pause keeps its size.
           {E::kConnect, 11600, 0},
           {E::kAsk, 11600, 0},
           {E::kFail, 11600 + 4999, 0},
           {E::kAsk, 11600 + 4999, 4000},
           // Back and steady for 5 s: the next drop starts from the first pause.
           {E::kConnect, 20000, 0},
           {E::kFail, 25000, 0},
           {E::kAsk, 25000, 500},
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReconnectPacing pacing(c.policy);
    for (size_t i = 0; i < c.events.size(); ++i) {
      const Event& e = c.events[i];
      switch (e.kind) {
        case E::kFail:
          pacing.Failed(e.now_ms);
          break;
        case E::kConnect:
          pacing.Connected(e.now_ms);
          break;
        case E::kAsk:
          EXPECT_EQ(pacing.PauseMs(e.now_ms), e.expected_pause_ms) << "event " << i;
          break;
      }
    }
    EXPECT_EQ(pacing.failures(), c.failures_at_end);
  }
}

TEST(ReconnectPacingTest, KeepsCountingAcrossTheTickCountWrap) {
  ReconnectPacing pacing(kPublisher);
  pacing.Failed(0xFFFFFF00u);  // 256 ms before the counter wraps
  EXPECT_EQ(pacing.PauseMs(0xFFFFFF00u), 250u);
  EXPECT_EQ(pacing.PauseMs(0xFFFFFFF0u), 10u);
  EXPECT_EQ(pacing.PauseMs(10u), 0u);
  EXPECT_EQ(pacing.failures(), 1);
}

}  // namespace
}  // namespace base
