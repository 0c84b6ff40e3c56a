// Copyright the Velmora authors.
// The picture plug-ins through the engine's exports, as a host uses them: the adders' failure
// codes, and a composition of the screen (a private Xvfb) as background, an image as
// picture-in-picture and an animated GIF as effect, read back as composed frames and recorded.
// One composed frame is kept as a PNG under build/artefacts/.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "engine/testing/media_probe.h"
#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/picture/tests/picture_test_support.h"
#include "plugins/screen/tests/xvfb_server.h"
#include "velmora.h"

namespace {

using picture_test::MakeWithFfmpeg;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::u16string U16(const std::string& text) {
  return base::UTF8ToUTF16(text);
}

class PictureSourcesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Terminate();
    for (const char16_t* name : {u"desk", u"logo", u"sparkle", u"bad"})
      DeleteVideoSource(name);
  }
};

// What cannot be shown is refused with the adder's loading-failure code.
TEST_F(PictureSourcesTest, AddersRefuseWhatCannotBeShown) {
  const std::string fake = picture_test::ScratchFile("fake.png");
  ASSERT_TRUE(picture_test::Run("echo 'text, not a picture' > '" + fake + "'"));
  EXPECT_EQ(AddVideoImageSource(u"bad", U16(fake).c_str()), -3);
  EXPECT_EQ(AddMervex(u"bad", U16(fake).c_str()), -3);
  EXPECT_FALSE(IsVideoSource(u"bad"));

  const char* saved = getenv("DISPLAY");
  const std::string restore = saved != nullptr ? saved : "";
  unsetenv("DISPLAY");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(AddVideoScreenSource(u"desk", 0, 0, 0, 0, 0), -2);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("failed error is "), std::string::npos);
  EXPECT_FALSE(IsVideoSource(u"desk"));
  if (saved != nullptr)
    setenv("DISPLAY", restore.c_str(), 1);
}

// Screen background, image picture-in-picture, animated effect: the composed frames hold each
// where the layout puts it, the effect's frames follow in the GIF's order with its transparent
// half showing the screen, and a recording of it decodes cleanly.
TEST_F(PictureSourcesTest, ScreenImageAndEffectCompose) {
  screen_test::XvfbServer server;
  ASSERT_TRUE(server.Start(640, 480));
  ASSERT_TRUE(server.PaintRoot("#3366cc"));
  setenv("DISPLAY", server.display().c_str(), 1);

  const std::string logo =
      MakeWithFfmpeg("logo.png", "-f lavfi -i color=c=red:s=64x48 -frames:v 1 -pix_fmt rgba");
  // Red, green, blue on the left half; the right half transparent; 10 centiseconds a frame.
  const std::string gif = MakeWithFfmpeg(
      "sparkle.gif",
      "-f lavfi -i \"color=c=black:s=32x16:r=10:d=0.3,format=rgba,"
      "geq=r='255*eq(N,0)':g='255*eq(N,1)':b='255*eq(N,2)':a='255*lt(X,16)'\""
      " -lavfi \"split[a][b];[a]palettegen=reserve_transparent=1[p];"
      "[b][p]paletteuse=alpha_threshold=128\" -gifflags -offsetting-transdiff -loop 0");
  ASSERT_FALSE(logo.empty());
  ASSERT_FALSE(gif.empty());
  const auto gif_frames = picture_test::DecodeWithFfmpeg(gif, "bgra", 32, 16, 3);
  ASSERT_EQ(gif_frames.size(), 3u);

  SetGlobalVideoFormat(kWidth, kHeight, 25);
  SetPipVideoFormat(80, 60);
  ASSERT_EQ(AddVideoScreenSource(u"desk", 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SetVideoFormat(u"desk", kWidth, kHeight, 25), 0);
  ASSERT_EQ(AddVideoImageSource(u"logo", U16(logo).c_str()), 0);
  ASSERT_EQ(AddMervex(u"sparkle", U16(gif).c_str()), 0);
  for (const char16_t* name : {u"desk", u"logo", u"sparkle"})
    ASSERT_TRUE(StartSource(name));
  ASSERT_EQ(SetOutputBackgroundVideo(u"desk"), 0);
  ASSERT_EQ(SetOutputPipVideo(u"logo"), 0);
  ASSERT_EQ(AddOutputEffectVideo(u"sparkle"), 0);

  // Composed frames: pixel (x, y) from the top of a bottom-up 24-bit frame.
  std::vector<uint8_t> frame(kWidth * kHeight * 3);
  auto at = [&](int x, int y) { return frame.data() + ((kHeight - 1 - y) * kWidth + x) * 3; };
  auto is = [](const uint8_t* p, int b, int g, int r) {
    // ffmpeg's colour source goes through YUV, the layers through scalers: nearly exact.
    return std::abs(p[0] - b) <= 6 && std::abs(p[1] - g) <= 6 && std::abs(p[2] - r) <= 6;
  };
  uint32_t timestamp = 0;
  std::vector<int> effect_frames;  // index of the GIF frame each composed frame shows
  std::vector<uint8_t> kept;
  while (effect_frames.size() < 40) {
    int32_t format = 0;
    int32_t size = static_cast<int32_t>(frame.size());
    const bool got = capture_test::WaitFor([&] {
      size = static_cast<int32_t>(frame.size());
      return GetResultImage(&timestamp, &format, frame.data(), &size, 0) > 0;
    });
    ASSERT_TRUE(got);
    // The effect covers the whole frame (scaled), its left half opaque; the background shows
    // through its transparent right half; the picture-in-picture sits in the bottom-right corner.
    int index = -1;
    for (int f = 0; f < 3; ++f) {
      const uint8_t* colour = gif_frames[static_cast<size_t>(f)].data();  // pixel (0, 0), BGRA
      if (is(at(40, 100), colour[0], colour[1], colour[2]) &&
          is(at(120, 20), colour[0], colour[1], colour[2]))
        index = f;
    }
    if (index < 0 && !is(at(40, 100), 0xcc, 0x66, 0x33)) {
      ADD_FAILURE() << "the effect's opaque half shows none of its frames";
      break;
    }
    if (index < 0)
      continue;  // frames composed before the effect's first picture arrived
    EXPECT_TRUE(is(at(220, 40), 0xcc, 0x66, 0x33)) << "transparent half";
    const uint8_t* pip = at(kWidth - 40, kHeight - 30);
    EXPECT_TRUE(is(pip, 0, 0, 0xff))
        << "picture-in-picture " << int(pip[0]) << "," << int(pip[1]) << "," << int(pip[2]);
    effect_frames.push_back(index);
    if (kept.empty() && index == 1)
      kept = frame;
  }
  size_t changes = 0;
  for (size_t i = 1; i < effect_frames.size(); ++i) {
    if (effect_frames[i] != effect_frames[i - 1]) {
      EXPECT_EQ(effect_frames[i], (effect_frames[i - 1] + 1) % 3) << "out of order at " << i;
      ++changes;
    }
  }
  EXPECT_GE(changes, 3u);

  // A recording of the composition decodes cleanly.
  mkdir(VELMORA_ARTEFACTS, 0755);
  const std::string recording = picture_test::ScratchFile("composition.flv");
  ASSERT_EQ(StartRecord(U16(recording).c_str()), VELMORA_RECORD_OK);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  StopRecord();
  EXPECT_NE(media_probe::Streams(recording).find("codec_name=h264"), std::string::npos);
  EXPECT_EQ(media_probe::DecodeErrors(recording), "");

  // The sources end before the X server does: a client whose server goes away is ended by Xlib.
  Terminate();
  DeleteVideoSource(u"desk");

  // One composed frame as a PNG, for people to look at.
  ASSERT_FALSE(kept.empty());
  const std::string raw = picture_test::ScratchFile("composed.bgr");
  FILE* out = std::fopen(raw.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(kept.data(), 1, kept.size(), out);
  std::fclose(out);
  EXPECT_TRUE(
      picture_test::Run("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s 320x240 -i '" +
                        raw + "' -vf vflip '" VELMORA_ARTEFACTS "/picture_sources_composed.png'"));
}

// A still image as the background, delivered at its own rate, recorded at the output's rate: the
// file holds as many pictures a second as the slower of the two makes (the compositor repeats no
// picture to fill a faster output, and makes no more frames than the output's rate).
TEST_F(PictureSourcesTest, StillImageRecordsAtTheSlowerOfItsRateAndTheOutputs) {
  const std::string still =
      MakeWithFfmpeg("still.png", "-f lavfi -i color=c=green:s=160x120 -frames:v 1");
  ASSERT_FALSE(still.empty());
  struct Case {
    int source_rate;  // 0: the image plug-in's own rate (its default, 25)
    int output_rate;
    double expected;
  };
  for (const Case& c : {Case{15, 25, 15.0}, Case{0, 15, 15.0}}) {
    SCOPED_TRACE("source " + std::to_string(c.source_rate) + "/s, output " +
                 std::to_string(c.output_rate) + "/s");
    SetGlobalVideoFormat(kWidth, kHeight, c.output_rate);
    ASSERT_EQ(AddVideoImageSource(u"logo", U16(still).c_str()), 0);
    if (c.source_rate > 0) {
      ASSERT_EQ(SetVideoFormat(u"logo", 160, 120, c.source_rate), 0);
    }
    ASSERT_TRUE(StartSource(u"logo"));
    ASSERT_EQ(SetOutputBackgroundVideo(u"logo"), 0);
    const std::string recording = picture_test::ScratchFile("still.flv");
    ASSERT_EQ(StartRecord(U16(recording).c_str()), VELMORA_RECORD_OK);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    StopRecord();
    Terminate();
    DeleteVideoSource(u"logo");

    // Picture times in the file, past its first second (the source starting up).
    std::vector<double> times;
    std::istringstream lines(media_probe::Run(
        "ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
        recording + "'"));
    for (std::string line; std::getline(lines, line);) {
      const double t = std::atof(line.c_str());
      if (t >= 1.0)
        times.push_back(t);
    }
    ASSERT_GE(times.size(), 20u);
    const double rate = (times.size() - 1) / (times.back() - times.front());
    EXPECT_NEAR(rate, c.expected, 0.5);
  }
}

// An image as picture-in-picture over the virtual camera: the image fills the bottom-right
// rectangle of the composed frames, the camera's picture the rest.
TEST_F(PictureSourcesTest, ImageOverCameraAsPictureInPicture) {
  setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
  const char16_t kCamera[] = u"Velmora Virtual Camera (test pattern)";
  bool listed = false;
  for (int32_t i = 0; i < GetVideoDeviceNum(); ++i) {
    const char16_t* name = GetVideoDeviceName(i);
    listed = listed || (name != nullptr && std::u16string(name) == kCamera);
  }
  if (!listed)
    GTEST_SKIP() << "the camera plug-in is not built";
  const std::string logo = MakeWithFfmpeg("pip.png", "-f lavfi -i color=c=red:s=64x48 -frames:v 1");
  ASSERT_FALSE(logo.empty());
  SetGlobalVideoFormat(kWidth, kHeight, 25);
  SetPipVideoFormat(96, 72);
  ASSERT_EQ(AddVideoCaptureSource(kCamera), 0);
  ASSERT_EQ(AddVideoImageSource(u"logo", U16(logo).c_str()), 0);
  ASSERT_TRUE(StartSource(kCamera));
  ASSERT_TRUE(StartSource(u"logo"));
  ASSERT_EQ(SetOutputBackgroundVideo(kCamera), 0);
  ASSERT_EQ(SetOutputPipVideo(u"logo"), 0);

  std::vector<uint8_t> frame(kWidth * kHeight * 3);
  auto red_at = [&](int x, int y) {
    const uint8_t* p = frame.data() + ((kHeight - 1 - y) * kWidth + x) * 3;
    return p[0] <= 6 && p[1] <= 6 && p[2] >= 249;
  };
  uint32_t timestamp = 0;
  // The first frames may come before the image's first picture; then every one holds it.
  EXPECT_TRUE(capture_test::WaitFor([&] {
    int32_t format = 0;
    int32_t size = static_cast<int32_t>(frame.size());
    return GetResultImage(&timestamp, &format, frame.data(), &size, 0) > 0 &&
           red_at(kWidth - 48, kHeight - 36);
  }));
  for (int corner = 0; corner < 4; ++corner) {  // inside the rectangle's corners and frame
    const int x = corner % 2 == 0 ? kWidth - 90 : kWidth - 6;
    const int y = corner < 2 ? kHeight - 66 : kHeight - 6;
    EXPECT_TRUE(red_at(x, y)) << x << "," << y;
  }
  EXPECT_FALSE(red_at(kWidth / 4, kHeight / 4)) << "the camera's picture";
  Terminate();
  DeleteVideoSource(kCamera);
}

}  // namespace
