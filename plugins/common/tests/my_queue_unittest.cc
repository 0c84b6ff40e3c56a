// Copyright the Velmora authors.
// CMyQueue, the five-slot buffer queue behind the sound plug-ins' pulls.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plugins/common/my_queue.h"

namespace {

TEST(MyQueueTest, KeepsTheFiveNewestInOrder) {
  CMyQueue queue(4);
  EXPECT_EQ(queue.slot_size(), 104);
  uint32_t t = 0;
  int length = 0;
  const uint8_t* data = nullptr;
  EXPECT_FALSE(queue.Pop(&t, &length, &data));
  for (uint8_t i = 1; i <= 6; ++i) {
    const uint8_t bytes[4] = {i, i, i, i};
    ASSERT_TRUE(queue.Push(100u * i, bytes, 4));
  }
  EXPECT_EQ(queue.filled(), 5);
  for (uint8_t i = 2; i <= 6; ++i) {
    ASSERT_TRUE(queue.Pop(&t, &length, &data));
    EXPECT_EQ(t, 100u * i);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(data[3], i);
  }
  EXPECT_FALSE(queue.Pop(&t, &length, &data));
  std::vector<uint8_t> big(200);
  EXPECT_FALSE(queue.Push(1, big.data(), 200));  // larger than a slot
  EXPECT_FALSE(queue.Push(1, nullptr, 4));
}

}  // namespace
