// Copyright the Velmora authors.

#include "plugins/common/picture_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace picture {
namespace {

// The pull rules of the contract over the ring: nothing while stopped, the newest timestamps
// rising on every delivery, a too-small buffer answered with the size and the same picture given
// on the next call with the old timestamp.
TEST(PictureSourceTest, PullFollowsTheContract) {
  CPictureSource source;
  const std::vector<uint8_t> picture(8 * 2 * 3, 7);
  source.Deliver(picture.data(), static_cast<int>(picture.size()), 24, 8, 2);
  source.Deliver(picture.data(), static_cast<int>(picture.size()), 24, 8, 2);

  std::vector<uint8_t> buffer(64);
  uint8_t* data = buffer.data();
  uint32_t timestamp = 0;
  int32_t bits = 0;
  int32_t size = static_cast<int32_t>(buffer.size());
  EXPECT_FALSE(source.Pull(&timestamp, &bits, &data, &size, 0));  // not running
  EXPECT_EQ(timestamp, 0u);

  source.set_running(true);
  size = 4;
  EXPECT_FALSE(source.Pull(&timestamp, &bits, &data, &size, 0));
  EXPECT_EQ(size, 48);
  uint32_t again = 0;
  size = static_cast<int32_t>(buffer.size());
  ASSERT_TRUE(source.Pull(&again, &bits, &data, &size, 0));
  EXPECT_EQ(again, timestamp);
  EXPECT_EQ(bits, 24);
  EXPECT_EQ(size, 48);
  uint32_t second = again;
  ASSERT_TRUE(source.Pull(&second, &bits, &data, &size, 0));
  EXPECT_GT(second, again);  // two deliveries in the same millisecond still differ
  EXPECT_FALSE(source.Pull(&second, &bits, &data, &size, 0));

  int32_t width = 0, height = 0, rate = 0;
  source.GetFormat(&width, &height, &rate);
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(rate, kDefaultFramesPerSecond);
  source.SetRequestedFormat(640, 480, 500);
  source.GetFormat(&width, &height, &rate);
  EXPECT_EQ(width, 8);  // the delivered pictures' size
  EXPECT_EQ(rate, kMaxFramesPerSecond);
}

}  // namespace
}  // namespace picture
