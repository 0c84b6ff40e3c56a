// Copyright the Velmora authors.
// Pulls through an engine scratch buffer against a real frame ring, and the first capacities
// derived from formats.

#include "engine/control/scratch_pull.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/frame_ring.h"

namespace {

// The pull GetResultImage makes through its scratch buffer, against a real frame ring: the
// -2/-3 handshakes leave the caller's timestamp on the frame they concern.
class ScratchPullTest : public ::testing::Test {
 protected:
  int32_t Pull(uint32_t* timestamp, void* buffer, int32_t* size, uint32_t max_age_ms = 0) {
    return velmora::PullThroughScratch(
        &scratch_, first_capacity_,
        [&](uint8_t* data, int32_t* length) {
          return ring_.Read(timestamp, &format_, data, length, *timestamp, max_age_ms);
        },
        buffer, size);
  }
  void Write(uint32_t timestamp, int length, uint8_t fill) {
    std::vector<uint8_t> frame(static_cast<size_t>(length), fill);
    ring_.Write(timestamp, 24, frame.data(), length);
  }

  CFrameRing ring_{3, 0};
  std::vector<uint8_t> scratch_;
  size_t first_capacity_ = 64;
  int32_t format_ = 0;
};

TEST_F(ScratchPullTest, FramesComeInOrderWithoutRepeats) {
  uint32_t timestamp = 0;
  uint8_t buffer[64];
  int32_t size = sizeof(buffer);
  EXPECT_EQ(Pull(&timestamp, buffer, &size), -2);  // nothing yet
  Write(10, 8, 1);
  Write(20, 8, 2);
  ASSERT_EQ(Pull(&timestamp, buffer, &size), 8);
  EXPECT_EQ(timestamp, 10u);
  EXPECT_EQ(format_, 24);
  EXPECT_EQ(buffer[7], 1);
  ASSERT_EQ(Pull(&timestamp, buffer, &size), 8);
  EXPECT_EQ(timestamp, 20u);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(Pull(&timestamp, buffer, &size), -2);  // equal to the newest
  EXPECT_EQ(timestamp, 20u);
}

TEST_F(ScratchPullTest, TooSmallHostBufferGivesTheNeededLengthAndAdvancesTheTimestamp) {
  Write(10, 8, 1);
  Write(20, 8, 2);
  uint32_t timestamp = 0;
  int32_t size = 0;
  EXPECT_EQ(Pull(&timestamp, nullptr, &size), -3);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(timestamp, 10u);
  // Asking again with the same variable gives only the newer frame...
  uint8_t buffer[8];
  size = 8;
  EXPECT_EQ(Pull(&timestamp, buffer, &size), 8);
  EXPECT_EQ(timestamp, 20u);
  // ...and the previous timestamp gets the same frame again.
  timestamp = 0;
  EXPECT_EQ(Pull(&timestamp, buffer, &size), 8);
  EXPECT_EQ(timestamp, 10u);
  EXPECT_EQ(buffer[0], 1);
}

TEST_F(ScratchPullTest, FrameLargerThanTheScratchGrowsItAndIsPassedOver) {
  first_capacity_ = 0;  // what a zero or negative format gives
  Write(10, 100, 1);
  Write(20, 100, 2);
  uint32_t timestamp = 0;
  uint8_t buffer[100];
  int32_t size = sizeof(buffer);
  EXPECT_EQ(Pull(&timestamp, buffer, &size), -2);
  EXPECT_EQ(timestamp, 10u);
  EXPECT_EQ(scratch_.size(), 100u);
  EXPECT_EQ(Pull(&timestamp, buffer, &size), 100);
  EXPECT_EQ(timestamp, 20u);
  EXPECT_EQ(buffer[99], 2);
}

TEST_F(ScratchPullTest, MaximumAgeSkipsOldFrames) {
  Write(1, 8, 1);  // ancient by any clock
  uint32_t timestamp = 0;
  uint8_t buffer[8];
  int32_t size = sizeof(buffer);
  EXPECT_EQ(Pull(&timestamp, buffer, &size, 40), -2);
  EXPECT_EQ(timestamp, 0u);
}

TEST(ScratchCapacityTest, FirstCapacityIsZeroForUnusableFormats) {
  EXPECT_EQ(velmora::FirstScratchCapacity({480, 360, 4}), 480u * 360u * 4u);
  EXPECT_EQ(velmora::FirstScratchCapacity({44100, 16, 2}), 44100u * 16u * 2u);
  EXPECT_EQ(velmora::FirstScratchCapacity({0, 360, 4}), 0u);
  EXPECT_EQ(velmora::FirstScratchCapacity({-480, -360, 4}), 0u);
  EXPECT_EQ(velmora::FirstScratchCapacity({0x7fffffff, 0x7fffffff, 4}), 0u);
}

}  // namespace
