// Copyright the Velmora authors.

#include "engine/output/link_verdict.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

constexpr int64_t kWindow = 10000;

// One moment of a link's life: what TCP says, and an RTMP Acknowledgement when |ack| is not -1.
struct Step {
  int64_t at_ms;
  int64_t written;
  int64_t tcp_acked;
  int64_t waiting;  // in flight and unsent together
  int64_t ack = -1;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  // The first step at which the link is dead (-1: never).
  int dead_at;
  const char* evidence;
};

LinkSample Sample(const Step& step) {
  LinkSample sample;
  sample.bytes_written = step.written;
  sample.bytes_acked = step.tcp_acked;
  sample.in_flight_bytes = step.waiting;
  sample.unsent_bytes = 0;
  return sample;
}

TEST(LinkVerdictTest, JudgesByAcknowledgementsThenByTcp) {
  const std::vector<Case> cases = {
      {"a steady link lives",
       {{0, 0, 0, 0},
        {1000, 20000, 20000, 0, 15000},
        {3000, 60000, 60000, 0, 55000},
        {6000, 120000, 120000, 0, 115000},
        {9000, 180000, 180000, 0, 175000}},
       -1,
       ""},
      // The server stopped reading: its kernel still takes bytes (TCP acknowledges them) but
      // the RTMP acknowledgements stop while the stream goes on.
      {"a stopped server is dead 5 s after it owed an acknowledgement",
       {{0, 0, 0, 0},
        {1000, 20000, 20000, 0, 15000},
        {2000, 40000, 40000, 0},
        {4000, 80000, 80000, 0},
        {6900, 136000, 136000, 0},
        {7100, 144000, 144000, 0}},
       5,
       "no acknowledgement for 6 s, 124000 bytes outstanding"},
      // A link at half the stream's rate acknowledges less often but goes on acknowledging.
      {"a slow link lives",
       {{0, 0, 0, 20000},
        {2000, 40000, 20000, 20000, 15000},
        {6000, 120000, 60000, 60000, 55000},
        {10000, 200000, 100000, 100000, 95000},
        {14000, 280000, 140000, 140000, 135000}},
       -1,
       ""},
      // Nothing was written for a while (a stalled encoder): no acknowledgement is owed, and the
      // time without one does not count once the stream resumes.
      {"a pause owes nothing",
       {{0, 0, 0, 0},
        {1000, 20000, 20000, 0, 15000},
        {9000, 25000, 25000, 0},
        {9100, 40000, 40000, 0},
        {12000, 60000, 60000, 0, 55000}},
       -1,
       ""},
      {"the same count again is no acknowledgement",
       {{0, 0, 0, 0},
        {1000, 20000, 20000, 0, 15000},
        {2000, 40000, 40000, 0, 15000},
        {7000, 140000, 140000, 0, 15000}},
       3,
       "no acknowledgement for 6 s, 120000 bytes outstanding"},
      {"a wrapped count is news",
       {{0, 0, 0, 0},
        {1000, 20000, 20000, 0, 4000000000},
        {4000, 80000, 80000, 0, 100},
        {8000, 160000, 160000, 0, 60000}},
       -1,
       ""},
      // A server that never acknowledges: TCP decides.
      {"nothing acknowledged by TCP for 4 s while bytes wait",
       {{0, 0, 0, 0},
        {1000, 30000, 30000, 5000},
        {3000, 60000, 30000, 30000},
        {4900, 60000, 30000, 30000},
        {5000, 60000, 30000, 30000}},
       4,
       "nothing acknowledged by TCP for 4 s, 30000 bytes outstanding"},
      {"idle TCP is no evidence",
       {{0, 0, 0, 0}, {1000, 30000, 30000, 0}, {9000, 30000, 30000, 0}, {9050, 31000, 30000, 1000}},
       -1,
       ""},
      {"TCP moving keeps a server without acknowledgements alive",
       {{0, 0, 0, 0},
        {4000, 30000, 20000, 10000},
        {8000, 60000, 40000, 20000},
        {12000, 90000, 70000, 20000}},
       -1,
       ""},
      {"an unknown TCP count tells nothing", {{0, 0, -1, 0}, {9000, 30000, -1, 30000}}, -1, ""},
  };
  for (const Case& c : cases) {
    LinkVerdict verdict;
    verdict.Reset(kWindow, c.steps.front().at_ms);
    int dead_at = -1;
    std::string evidence;
    for (size_t i = 0; i < c.steps.size() && dead_at < 0; ++i) {
      const Step& step = c.steps[i];
      if (step.ack >= 0)
        verdict.OnAcknowledgement(static_cast<uint32_t>(step.ack), step.written, step.at_ms);
      if (verdict.Dead(Sample(step), step.at_ms, &evidence))
        dead_at = static_cast<int>(i);
    }
    EXPECT_EQ(dead_at, c.dead_at) << c.name;
    if (c.dead_at >= 0) {
      EXPECT_EQ(evidence, c.evidence) << c.name;
    }
  }
}

}  // namespace
