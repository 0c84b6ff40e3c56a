// Copyright the Velmora authors.
// The audio plug-in's grabber callback (AudioBlockStore) fed with synthetic PCM blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/tick_count.h"
#include "plugins/capture/audio_graph.h"
#include "plugins/capture/tests/plugin_loader.h"

namespace capture {
namespace {

class AudioBlockStoreTest : public ::testing::Test {
 protected:
  // Pushes a block of |length| bytes of |value|. A block is stamped with the tick count at
  // arrival; waiting for the next tick gives the next block a later stamp.
  void Push(int length, uint8_t value) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length), value);
    store_.BufferCB(bytes.data(), length);
    const uint32_t stamped_by = base::TickCount();
    ASSERT_TRUE(capture_test::WaitFor([&] { return base::TickCount() != stamped_by; }));
  }

  AudioBlockStore store_;
};

TEST_F(AudioBlockStoreTest, PopRules) {
  uint8_t out[16];
  std::memset(out, 0xEE, sizeof(out));
  int size = sizeof(out);
  uint32_t ts = 7;
  EXPECT_FALSE(store_.TakeBuffer(base::TickCount(), &ts, out, &size, 0));  // nothing yet
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(ts, 7u);
  for (uint8_t v = 1; v <= 6; ++v)
    Push(8, v);
  EXPECT_EQ(store_.queued(), 5);  // six without a pull: the five newest
  size = sizeof(out);
  ASSERT_TRUE(store_.TakeBuffer(base::TickCount(), &ts, out, &size, 0));
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(size, 8);
  const uint32_t second = ts;
  // One byte too small: false, the exact length, and the block is gone.
  size = 7;
  EXPECT_FALSE(store_.TakeBuffer(base::TickCount(), &ts, out, &size, 0));
  EXPECT_EQ(size, 8);
  EXPECT_GT(ts, second);
  size = sizeof(out);
  ASSERT_TRUE(store_.TakeBuffer(base::TickCount(), &ts, out, &size, 0));
  EXPECT_EQ(out[0], 4);
  // With a maximum age, stale blocks are popped and dropped; nothing fresh: false, and the time
  // names the last block dropped.
  size = sizeof(out);
  EXPECT_FALSE(store_.TakeBuffer(base::TickCount() + 10000, &ts, out, &size, 500));
  EXPECT_EQ(store_.queued(), 0);
  // Maximum age 0: the oldest, however old.
  Push(8, 9);
  Push(8, 10);
  size = sizeof(out);
  ASSERT_TRUE(store_.TakeBuffer(base::TickCount() + 100000, &ts, out, &size, 0));
  EXPECT_EQ(out[0], 9);
}

TEST_F(AudioBlockStoreTest, ANewBlockLengthStartsANewQueue) {
  Push(8, 1);
  Push(8, 2);
  Push(12, 3);
  EXPECT_EQ(store_.queued(), 1);
  uint8_t out[16];
  int size = sizeof(out);
  uint32_t ts = 0;
  ASSERT_TRUE(store_.TakeBuffer(base::TickCount(), &ts, out, &size, 0));
  EXPECT_EQ(size, 12);
  EXPECT_EQ(out[0], 3);
}

}  // namespace
}  // namespace capture
