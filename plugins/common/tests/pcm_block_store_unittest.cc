// Copyright the Velmora authors.
// CPcmBlockStore, the PCM blocks behind a sound plug-in's pull, with arrival times handed in.

#include "plugins/common/pcm_block_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class PcmBlockStoreTest : public ::testing::Test {
 protected:
  // Puts a block of |length| bytes of |value| that arrived at |arrival_ms|.
  void Put(int length, uint8_t value, uint32_t arrival_ms) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length), value);
    store_.Put(arrival_ms, bytes.data(), length);
  }

  CPcmBlockStore store_;
};

TEST_F(PcmBlockStoreTest, PopRules) {
  uint8_t out[16];
  std::memset(out, 0xEE, sizeof(out));
  int size = sizeof(out);
  uint32_t ts = 7;
  EXPECT_FALSE(store_.TakeBuffer(1000, &ts, out, &size, 0));  // nothing yet
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(ts, 7u);
  for (uint8_t v = 1; v <= 6; ++v)
    Put(8, v, 1000 + v);
  EXPECT_EQ(store_.queued(), 5);  // six without a pull: the five newest
  size = sizeof(out);
  ASSERT_TRUE(store_.TakeBuffer(1010, &ts, out, &size, 0));
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(ts, 1002u);
  // One byte too small: false, the exact length, and the block is gone.
  size = 7;
  EXPECT_FALSE(store_.TakeBuffer(1010, &ts, out, &size, 0));
  EXPECT_EQ(size, 8);
  EXPECT_EQ(ts, 1003u);
  size = sizeof(out);
  ASSERT_TRUE(store_.TakeBuffer(1010, &ts, out, &size, 0));
  EXPECT_EQ(out[0], 4);
  // With a maximum age, stale blocks are popped and dropped; nothing fresh: false, and the time
  // names the last block dropped.
  size = sizeof(out);
  EXPECT_FALSE(store_.TakeBuffer(11000, &ts, out, &size, 500));
  EXPECT_EQ(ts, 1006u);
  EXPECT_EQ(store_.queued(), 0);
  // Maximum age 0: the oldest, however old; ages are taken across the tick count's wrap.
  Put(8, 9, 0xFFFFFFF0u);
  Put(8, 10, 5);
  size = sizeof(out);
  ASSERT_TRUE(store_.TakeBuffer(100000, &ts, out, &size, 0));
  EXPECT_EQ(out[0], 9);
  size = sizeof(out);
  ASSERT_TRUE(store_.TakeBuffer(20, &ts, out, &size, 500));
  EXPECT_EQ(out[0], 10);
}

TEST_F(PcmBlockStoreTest, ANewBlockLengthStartsANewQueue) {
  Put(8, 1, 1);
  Put(8, 2, 2);
  Put(12, 3, 3);
  EXPECT_EQ(store_.queued(), 1);
  uint8_t out[16];
  int size = sizeof(out);
  uint32_t ts = 0;
  ASSERT_TRUE(store_.TakeBuffer(4, &ts, out, &size, 0));
  EXPECT_EQ(size, 12);
  EXPECT_EQ(out[0], 3);
  store_.Put(5, nullptr, 12);  // nothing stored
  EXPECT_EQ(store_.queued(), 0);
}

}  // namespace
