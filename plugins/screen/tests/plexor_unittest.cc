// Copyright the Velmora authors.
// Plexor.so loaded from the test program's folder as the engine loads it, capturing a private
// Xvfb screen whose root window the test paints with a known colour.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/picture/bitmap.h"
#include "plugins/picture/tests/picture_test_support.h"
#include "plugins/screen/tests/xvfb_server.h"

namespace {

using picture_test::Pulled;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;

class PlexorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new screen_test::XvfbServer();
    if (!server_->Start(kScreenWidth, kScreenHeight)) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "Xvfb did not start";
    setenv("DISPLAY", server_->display().c_str(), 1);
    ASSERT_TRUE(plugin_.Load("Plexor.so"));
    const VelmoraFileList empty = {nullptr, 0};
    inst_ = plugin_.CreateInstance(&empty);
    ASSERT_NE(inst_, nullptr);
  }
  void TearDown() override {
    if (inst_ != nullptr) {
      plugin_.Stop(inst_);
      plugin_.Destroy(inst_);
    }
  }

  // True when every pixel of the 24-bit picture |got| of |width| x |height| is |bgr|.
  static bool AllPixels(const Pulled& got, int width, int height, const uint8_t (&bgr)[3]) {
    const int stride = picture::PaddedStride(width, 24);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = picture_test::PixelFromTop(got.data, stride, height, 3, x, y);
        if (p[0] != bgr[0] || p[1] != bgr[1] || p[2] != bgr[2])
          return false;
      }
    return true;
  }

  static screen_test::XvfbServer* server_;
  capture_test::Plugin plugin_;
  void* inst_ = nullptr;
};

screen_test::XvfbServer* PlexorTest::server_ = nullptr;

// The rectangle is captured, scaled to the set size, as 24-bit bottom-up pictures of the root
// window's colour, and follows the screen when it changes.
TEST_F(PlexorTest, CapturesTheRectangleAtTheRequestedSize) {
  ASSERT_TRUE(server_->PaintRoot("#3366cc"));
  plugin_.SetVideoFormat(inst_, 161, 120, 25);  // odd width: padded rows
  plugin_.SetScreenCoordinate(inst_, 10, 20, 100, 80, 0);
  ASSERT_TRUE(plugin_.Start(inst_));
  EXPECT_TRUE(plugin_.IsRunning(inst_));
  uint32_t timestamp = 0;
  Pulled got;
  ASSERT_TRUE(picture_test::PullNext(plugin_, inst_, &timestamp, &got));
  EXPECT_EQ(got.bits, 24);
  ASSERT_EQ(got.data.size(), static_cast<size_t>(picture::PaddedStride(161, 24) * 120));
  int32_t width = 0, height = 0, rate = 0;
  plugin_.GetVideoFormat(inst_, &width, &height, &rate);
  EXPECT_EQ(width, 161);
  EXPECT_EQ(height, 120);
  EXPECT_EQ(rate, 25);
  const uint8_t blue[3] = {0xcc, 0x66, 0x33};
  EXPECT_TRUE(AllPixels(got, 161, 120, blue));

  ASSERT_TRUE(server_->PaintRoot("#20c040"));
  const uint8_t green[3] = {0x40, 0xc0, 0x20};
  EXPECT_TRUE(capture_test::WaitFor([&] {
    return picture_test::PullNext(plugin_, inst_, &timestamp, &got) &&
           AllPixels(got, 161, 120, green);
  }));
}

// Without a size from SetVideoFormat the pictures have the captured rectangle's size: a
// rectangle partly off the screen is clipped to it, one wholly off it does not start.
TEST_F(PlexorTest, ClipsToTheScreenOrRefuses) {
  plugin_.SetVideoFormat(inst_, 0, 0, 25);
  plugin_.SetScreenCoordinate(inst_, 300, 200, 100, 100, 1);
  ASSERT_TRUE(plugin_.Start(inst_));
  uint32_t timestamp = 0;
  Pulled got;
  ASSERT_TRUE(picture_test::PullNext(plugin_, inst_, &timestamp, &got));
  int32_t width = 0, height = 0;
  plugin_.GetVideoFormat(inst_, &width, &height, nullptr);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 40);
  EXPECT_EQ(got.data.size(), static_cast<size_t>(picture::PaddedStride(20, 24) * 40));
  plugin_.Stop(inst_);

  plugin_.SetScreenCoordinate(inst_, kScreenWidth, 0, 10, 10, 0);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(plugin_.Start(inst_));
  EXPECT_FALSE(plugin_.IsRunning(inst_));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Plexor: "), std::string::npos);
}

// Pictures come at SetVideoFormat's rate (by their timestamps).
TEST_F(PlexorTest, PacedToTheSetRate) {
  plugin_.SetVideoFormat(inst_, 64, 48, 10);
  ASSERT_TRUE(plugin_.Start(inst_));
  uint32_t timestamp = 0;
  std::vector<uint32_t> times;
  while (times.size() < 8) {
    Pulled got;
    ASSERT_TRUE(picture_test::PullNext(plugin_, inst_, &timestamp, &got));
    times.push_back(got.timestamp);
  }
  const double mean_ms = static_cast<double>(times.back() - times.front()) / 7.0;
  EXPECT_NEAR(mean_ms, 100.0, 15.0);
}

// No display to capture: no instance, and the reason is reported.
TEST(PlexorNoDisplayTest, CreationFails) {
  capture_test::Plugin plugin;
  ASSERT_TRUE(plugin.Load("Plexor.so"));
  const char* saved = getenv("DISPLAY");
  const std::string restore = saved != nullptr ? saved : "";
  const VelmoraFileList empty = {nullptr, 0};
  for (const char* display : {static_cast<const char*>(nullptr), "", ":4999"}) {
    if (display == nullptr)
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", display, 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(plugin.CreateInstance(&empty), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Plexor: "), std::string::npos);
  }
  if (saved != nullptr)
    setenv("DISPLAY", restore.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
