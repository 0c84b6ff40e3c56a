// Copyright the Velmora authors.
// The colour settings record read from and applied to fake control sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "plugins/capture/color_settings.h"
#include "plugins/capture/device_controls.h"

namespace capture {
namespace {

// A control set that answers from a table and logs every Set.
class FakeControls : public DeviceControls {
 public:
  FakeControls(int count, std::vector<int> readable) : count_(count), readable_(readable) {}
  bool Get(int property, int32_t* value, int32_t* flags) override {
    if (std::find(readable_.begin(), readable_.end(), property) == readable_.end())
      return false;
    *value = 100 + property;
    *flags = kFlagsManual;
    return true;
  }
  bool Set(int property, int32_t value, int32_t flags) override {
    if (property < 0 || property >= count_)
      return false;
    sets.push_back({property, value, flags});
    return true;
  }
  std::vector<std::array<int32_t, 3>> sets;

 private:
  const int count_;
  const std::vector<int> readable_;
};

TEST(ColorSettingsTest, ReadFillsUnreadablePairsWithMinusOne) {
  FakeControls picture(10, {0, 1, 9});
  FakeControls camera(7, {3});
  uint8_t bytes[kColorRecordBytes];
  ASSERT_TRUE(ReadColorRecord(&picture, &camera, bytes));
  int32_t pairs[34];
  std::memcpy(pairs, bytes, sizeof(pairs));
  EXPECT_EQ(pairs[0], 100);  // brightness
  EXPECT_EQ(pairs[1], kFlagsManual);
  EXPECT_EQ(pairs[2], 101);  // contrast
  EXPECT_EQ(pairs[4], -1);   // hue unreadable
  EXPECT_EQ(pairs[5], -1);
  EXPECT_EQ(pairs[18], 109);  // gain
  EXPECT_EQ(pairs[26], 103);  // zoom
  EXPECT_EQ(pairs[20], -1);   // pan unreadable
  // Without camera controls there is no record, and nothing is written.
  std::memset(bytes, 0xAB, sizeof(bytes));
  EXPECT_FALSE(ReadColorRecord(&picture, nullptr, bytes));
  EXPECT_EQ(bytes[0], 0xAB);
}

TEST(ColorSettingsTest, ApplySetsContrastBeforeBrightnessThenTheCameraControls) {
  int32_t pairs[34];
  for (int i = 0; i < 34; ++i)
    pairs[i] = i % 2 ? kFlagsManual : 1000 + i / 2;
  FakeControls picture(10, {});
  FakeControls camera(7, {});
  uint8_t bytes[kColorRecordBytes];
  std::memcpy(bytes, pairs, sizeof(bytes));
  ASSERT_TRUE(ApplyColorRecord(&picture, &camera, bytes));
  std::vector<int> order;
  for (const auto& set : picture.sets)
    order.push_back(set[0]);
  EXPECT_EQ(order, std::vector<int>({1, 0, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(picture.sets[0][1], 1001);  // contrast's value
  ASSERT_EQ(camera.sets.size(), 7u);
  EXPECT_EQ(camera.sets[3][1], 1013);  // zoom from pair 13
  // No camera controls: false, but the picture settings are applied.
  FakeControls picture_only(10, {});
  EXPECT_FALSE(ApplyColorRecord(&picture_only, nullptr, bytes));
  EXPECT_EQ(picture_only.sets.size(), 10u);
  EXPECT_FALSE(ApplyColorRecord(nullptr, &camera, bytes));
}

}  // namespace
}  // namespace capture
