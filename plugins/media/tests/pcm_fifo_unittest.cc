// Copyright the Velmora authors.

#include "plugins/media/pcm_fifo.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace media {
namespace {

// Bytes run on from one file into the next; each pop names the file its bytes began in.
TEST(PcmFifoTest, BlocksSpanFiles) {
  CPcmFifo fifo(100);
  const std::vector<uint8_t> a(30, 1), b(30, 2);
  ASSERT_TRUE(fifo.Push(a.data(), a.size(), u"a", 0));
  ASSERT_TRUE(fifo.Push(b.data(), b.size(), u"b", 0));
  uint8_t out[40] = {};
  std::u16string file;
  EXPECT_EQ(fifo.Pop(out, 40, false, &file), 40u);
  EXPECT_EQ(file, u"a");
  EXPECT_EQ(out[29], 1);
  EXPECT_EQ(out[30], 2);
  EXPECT_EQ(fifo.Pop(out, 40, false, &file), 0u);  // 20 left: not a whole block
  EXPECT_EQ(fifo.Pop(out, 40, true, &file), 20u);  // unless a short one is allowed
  EXPECT_EQ(file, u"b");
}

// A full FIFO holds the pusher until there is room; clearing for a new generation releases it
// without appending.
TEST(PcmFifoTest, FullPushWaitsForRoomOrANewGeneration) {
  CPcmFifo fifo(10);
  const std::vector<uint8_t> bytes(25, 7);
  bool first = false;
  std::thread pusher([&] { first = fifo.Push(bytes.data(), bytes.size(), u"x", 0); });
  uint8_t out[10];
  std::u16string file;
  size_t popped = 0;
  while (popped < 25) {
    popped += fifo.Pop(out, 5, false, &file);
    std::this_thread::yield();
  }
  pusher.join();
  EXPECT_TRUE(first);

  bool second = true;
  std::thread blocked([&] { second = fifo.Push(bytes.data(), bytes.size(), u"x", 0); });
  while (fifo.size() < 10)
    std::this_thread::yield();
  fifo.Clear(1);
  blocked.join();
  EXPECT_FALSE(second);
  EXPECT_EQ(fifo.size(), 0u);
}

}  // namespace
}  // namespace media
