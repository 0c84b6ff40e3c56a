// Copyright the Velmora authors.
// The camera plug-in as the engine drives it: loaded by name from the program's folder, with the
// virtual test-pattern camera standing in for hardware.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/tick_count.h"
#include "plugins/capture/tests/plugin_loader.h"

namespace capture_test {
namespace {

constexpr char16_t kVirtualCamera[] = u"velmora-virtual:test-pattern-camera";

struct Picture {
  uint32_t timestamp = 0;
  int32_t bits = 0;
  std::vector<uint8_t> bytes;
};

class KadrioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
    ASSERT_TRUE(plugin_.Load("Kadrio.so"));
    inst_ = plugin_.CreateInstance(nullptr);
    ASSERT_NE(inst_, nullptr);
  }
  void TearDown() override {
    if (inst_ != nullptr)
      plugin_.Destroy(inst_);
  }

  void SelectVirtualCamera(void* inst = nullptr) {
    VelmoraDeviceId id{kVirtualCamera,
                       static_cast<int32_t>(std::char_traits<char16_t>::length(kVirtualCamera))};
    plugin_.SetVideoDevice(inst != nullptr ? inst : inst_, &id);
  }

  // The next picture newer than |*after| (waits up to 10 s).
  bool NextPicture(uint32_t* after, Picture* out, void* inst = nullptr) {
    std::vector<uint8_t> buffer(1920 * 1080 * 3);
    return WaitFor([&] {
      uint8_t* data = buffer.data();
      int32_t size = static_cast<int32_t>(buffer.size());
      int32_t bits = 0;
      uint32_t ts = *after;
      if (!plugin_.GetOneImage(inst != nullptr ? inst : inst_, &ts, &bits, &data, &size, 0))
        return false;
      *after = ts;
      out->timestamp = ts;
      out->bits = bits;
      out->bytes.assign(buffer.begin(), buffer.begin() + size);
      return true;
    });
  }

  Plugin plugin_;
  void* inst_ = nullptr;
};

// Mean of channel |c| (0 blue, 1 green, 2 red) over the whole picture.
double ChannelMean(const Picture& p, int c) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = static_cast<size_t>(c); i + 2 < p.bytes.size(); i += 3, ++n)
    sum += p.bytes[i];
  return n ? sum / static_cast<double>(n) : 0;
}

// Mean absolute difference between the channels: 0 for a grey picture.
double Colourfulness(const Picture& p) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i + 2 < p.bytes.size(); i += 3, ++n)
    sum += std::abs(p.bytes[i] - p.bytes[i + 1]) + std::abs(p.bytes[i + 1] - p.bytes[i + 2]);
  return n ? sum / static_cast<double>(n) : 0;
}

TEST_F(KadrioTest, ExportsAndFixedAnswers) {
  EXPECT_EQ(plugin_.GetSourceType(inst_), VELMORA_SOURCE_VIDEO);
  EXPECT_EQ(plugin_.GetDefaultAudioDeviceName, nullptr);
  EXPECT_NE(plugin_.SetFlagAdjustCamFPS, nullptr);
  EXPECT_EQ(plugin_.GetDuration(inst_, u"x"), -1);
  EXPECT_EQ(plugin_.GetTime(inst_, u"x"), -1);
  EXPECT_FALSE(plugin_.IsPausable(inst_, u"x"));
  EXPECT_FALSE(plugin_.IsSeekable(inst_, u"x"));
  EXPECT_EQ(plugin_.GetAudioDeviceNum(inst_), 0);
  EXPECT_EQ(plugin_.GetAudioVolume(inst_), 0);
  uint8_t* none = nullptr;
  int32_t size = 0;
  uint32_t ts = 0;
  EXPECT_FALSE(plugin_.GetAudioBuffer(inst_, &ts, &none, &size, 0));
  EXPECT_FALSE(plugin_.IsRunning(inst_));
  EXPECT_TRUE(plugin_.IsFinished(inst_));

  // Values the plug-in keeps for the engine.
  int32_t w = 0, h = 0, r = 0;
  plugin_.GetVideoFormat(inst_, &w, &h, &r);
  EXPECT_EQ(std::vector<int32_t>({w, h, r}), std::vector<int32_t>({640, 480, 15}));
  plugin_.SetVideoFormat(inst_, 320, 240, 10);
  plugin_.GetVideoFormat(inst_, &w, &h, &r);
  EXPECT_EQ(std::vector<int32_t>({w, h, r}), std::vector<int32_t>({320, 240, 10}));
  EXPECT_EQ(plugin_.GetVideoLayerType(inst_), VELMORA_LAYER_NONE);
  plugin_.SetVideoLayerType(inst_, VELMORA_LAYER_PIP, 0, 0.0f);
  EXPECT_EQ(plugin_.GetVideoLayerType(inst_), VELMORA_LAYER_PIP);
  int32_t a = 0, b = 0;
  plugin_.As<signature::GetVideoFadeParamFn>("GetVideoFadeParam")(inst_, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(2, 0));
  plugin_.As<signature::SetVideoFadeParamFn>("SetVideoFadeParam")(inst_, 7, 8);
  plugin_.As<signature::GetVideoFadeParamFn>("GetVideoFadeParam")(inst_, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(7, 8));
  float mix = -1;
  plugin_.As<signature::GetVideoMixParamFn>("GetVideoMixParam")(inst_, &a, &mix);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(mix, 0.0f);
}

TEST_F(KadrioTest, NullHandleAndNullArgumentsAreRefused) {
  EXPECT_FALSE(plugin_.Start(nullptr));
  plugin_.Stop(nullptr);
  EXPECT_FALSE(plugin_.IsRunning(nullptr));
  EXPECT_FALSE(plugin_.IsFinished(nullptr));
  plugin_.Destroy(nullptr);
  EXPECT_EQ(plugin_.GetVideoFormatNum(nullptr), 0);
  EXPECT_EQ(plugin_.GetVideoLayerType(nullptr), VELMORA_LAYER_NONE);
  plugin_.SetVideoDevice(nullptr, nullptr);
  plugin_.SetVideoDevice(inst_, nullptr);
  plugin_.SetTimestampFlag(nullptr, true, u"/nonexistent/x");
  plugin_.GetVideoColorInterface(nullptr, 0);
  plugin_.GetVideoFormat(inst_, nullptr, nullptr, nullptr);
  plugin_.GetVideoDeviceName(inst_, 0, nullptr, nullptr);
  plugin_.SetFlagAdjustCamFPS(nullptr, true, 10);
  uint8_t buffer[16];
  uint8_t* data = buffer;
  int32_t size = sizeof(buffer), bits = 0;
  uint32_t ts = 0;
  EXPECT_FALSE(plugin_.GetOneImage(nullptr, &ts, &bits, &data, &size, 0));
  EXPECT_FALSE(plugin_.GetOneImage(inst_, nullptr, &bits, &data, &size, 0));
  EXPECT_FALSE(plugin_.GetOneImage(inst_, &ts, &bits, nullptr, &size, 0));
  EXPECT_FALSE(plugin_.GetDisplayImage(inst_, &ts, &bits, &data, nullptr, 0));
  void* record = buffer;
  EXPECT_FALSE(plugin_.GetVideoColorSetting(nullptr, &record, &size));
  EXPECT_FALSE(plugin_.GetVideoColorSetting(inst_, nullptr, &size));
  EXPECT_FALSE(plugin_.SetVideoColorSetting(inst_, nullptr, 136));
  // No device selected: formats ask again next time, start fails cleanly.
  EXPECT_EQ(plugin_.GetVideoFormatNum(inst_), 0);
  EXPECT_FALSE(plugin_.Start(inst_));
  EXPECT_FALSE(plugin_.IsRunning(inst_));
  // An id no device has: binding fails quietly and so does Start.
  VelmoraDeviceId unknown{u"no-such-device", 14};
  plugin_.SetVideoDevice(inst_, &unknown);
  EXPECT_FALSE(plugin_.Start(inst_));
}

TEST_F(KadrioTest, ListsTheVirtualCameraAndItsFormats) {
  const int count = plugin_.GetVideoDeviceNum(inst_);
  ASSERT_GE(count, 1);
  bool found = false;
  for (int i = 0; i < count; ++i) {
    char16_t id[VELMORA_DEVICE_TEXT_CAPACITY] = {};
    char16_t name[VELMORA_DEVICE_TEXT_CAPACITY] = {};
    plugin_.GetVideoDeviceName(inst_, i, id, name);
    EXPECT_NE(id[0], 0);
    EXPECT_NE(name[0], 0);
    found = found || std::u16string(id) == kVirtualCamera;
  }
  EXPECT_TRUE(found);
  char16_t id[4] = {u'z', 0};
  char16_t name[4] = {u'z', 0};
  plugin_.GetVideoDeviceName(inst_, count, id, name);  // past the end: nothing written
  plugin_.GetVideoDeviceName(inst_, -1, id, name);
  EXPECT_EQ(id[0], u'z');
  EXPECT_EQ(name[0], u'z');

  SelectVirtualCamera();
  ASSERT_EQ(plugin_.GetVideoFormatNum(inst_), 12);
  struct Expected {
    int index;
    const char16_t* name;
    int width, height;
  };
  for (const Expected& e : std::vector<Expected>{{0, u"RGB24", 320, 240},
                                                 {2, u"MJPG", 320, 240},
                                                 {6, u"YUY2", 1280, 720},
                                                 {9, u"MJPG", 1920, 1080},
                                                 {10, u"YUY2", 1920, 1080},
                                                 {11, u"RGB24", 1920, 1080}}) {
    char16_t format[VELMORA_DEVICE_TEXT_CAPACITY] = {};
    int32_t w = 0, h = 0;
    plugin_.GetVideoFormatParam(inst_, e.index, format, &w, &h);
    EXPECT_EQ(std::u16string(format), e.name) << e.index;
    EXPECT_EQ(w, e.width) << e.index;
    EXPECT_EQ(h, e.height) << e.index;
  }
  int32_t w = -5;
  plugin_.GetVideoFormatParam(inst_, 12, name, &w, &w);
  EXPECT_EQ(w, -5);
}

// Pictures arrive at the requested size as 24-bit bottom-up rasters. In the SMPTE pattern the
// top two thirds are vertical bars: picture rows 0 and 139 are alike, row 239 (the low strip)
// differs. Bottom-up, row r of the picture is memory row 239 - r.
TEST_F(KadrioTest, DeliversBottomUpPicturesAtTheRequestedSize) {
  SelectVirtualCamera();
  plugin_.SetVideoFormat(inst_, 320, 240, 30);
  ASSERT_TRUE(plugin_.Start(inst_));
  EXPECT_TRUE(plugin_.IsRunning(inst_));
  EXPECT_FALSE(plugin_.IsFinished(inst_));
  EXPECT_TRUE(plugin_.Start(inst_));  // already running
  uint32_t after = 0;
  Picture first, second;
  ASSERT_TRUE(NextPicture(&after, &first));
  ASSERT_TRUE(NextPicture(&after, &second));
  EXPECT_GT(second.timestamp, first.timestamp);
  EXPECT_EQ(first.bits, 24);
  ASSERT_EQ(first.bytes.size(), 320u * 3 * 240);
  const size_t stride = 320 * 3;
  auto memory_row = [&](int picture_row) {
    const uint8_t* row = first.bytes.data() + stride * static_cast<size_t>(239 - picture_row);
    return std::vector<uint8_t>(row, row + stride);
  };
  EXPECT_EQ(memory_row(0), memory_row(139));
  EXPECT_NE(memory_row(0), memory_row(239));
  // The stamp is the tick count at arrival.
  const uint32_t now = base::TickCount();
  EXPECT_LE(now - second.timestamp, 10000u);
  plugin_.Stop(inst_);
  EXPECT_FALSE(plugin_.IsRunning(inst_));
  uint8_t* data = second.bytes.data();
  int32_t size = static_cast<int32_t>(second.bytes.size()), bits = 0;
  uint32_t ts = 0;
  EXPECT_FALSE(plugin_.GetOneImage(inst_, &ts, &bits, &data, &size, 0));  // not running
}

// Each virtual format goes its own way through the graph: BGR as it is, YUY2 through the colour
// converter, MJPG through the JPEG decoder; without SetVideoFormat the device keeps its default.
TEST_F(KadrioTest, NegotiatesEachFormatKind) {
  struct Case {
    int width, height, rate;
    size_t bytes;
  };
  for (const Case& c : std::vector<Case>{{320, 240, 30, 320u * 240 * 3},
                                         {1280, 720, 5, 1280u * 720 * 3},
                                         {1920, 1080, 2, 1920u * 1080 * 3},
                                         {0, 0, 0, 640u * 480 * 3}}) {
    void* inst = plugin_.CreateInstance(nullptr);
    SelectVirtualCamera(inst);
    if (c.width != 0)
      plugin_.SetVideoFormat(inst, c.width, c.height, c.rate);
    ASSERT_TRUE(plugin_.Start(inst)) << c.width;
    uint32_t after = 0;
    Picture p;
    ASSERT_TRUE(NextPicture(&after, &p, inst)) << c.width;
    EXPECT_EQ(p.bytes.size(), c.bytes) << c.width;
    EXPECT_GT(Colourfulness(p), 10.0) << c.width;  // the bars, not a blank picture
    plugin_.Destroy(inst);
  }
}

TEST_F(KadrioTest, TooSmallBufferReportsTheSizeAndMovesOn) {
  SelectVirtualCamera();
  plugin_.SetVideoFormat(inst_, 320, 240, 30);
  ASSERT_TRUE(plugin_.Start(inst_));
  uint32_t after = 0;
  Picture p;
  ASSERT_TRUE(NextPicture(&after, &p));
  std::vector<uint8_t> buffer(p.bytes.size() - 1);
  uint8_t* data = buffer.data();
  int32_t size = static_cast<int32_t>(buffer.size()), bits = 0;
  uint32_t ts = after;
  ASSERT_TRUE(WaitFor([&] {
    size = static_cast<int32_t>(buffer.size());
    return !plugin_.GetOneImage(inst_, &ts, &bits, &data, &size, 0) &&
           size == static_cast<int32_t>(p.bytes.size());
  }));
  EXPECT_GT(ts, after);  // the time names the picture that did not fit
  const uint32_t skipped = ts;
  Picture next;
  ASSERT_TRUE(NextPicture(&ts, &next));
  EXPECT_GT(next.timestamp, skipped);
}

TEST_F(KadrioTest, PacingStoresAboutEveryThirdFrame) {
  SelectVirtualCamera();
  plugin_.SetVideoFormat(inst_, 320, 240, 30);
  plugin_.SetFlagAdjustCamFPS(inst_, true, 10);
  ASSERT_TRUE(plugin_.Start(inst_));
  // The schedule is the process's: a camera that ran before may leave it behind, and it then
  // catches up one interval per stored picture. Once caught up, each stored picture is due one
  // full 100 ms interval after the one before (a 30 fps camera unpaced gives one every 33 ms),
  // so six stored pictures span at least five intervals whatever the arrival jitter.
  uint32_t after = 0;
  Picture p;
  ASSERT_TRUE(NextPicture(&after, &p));
  uint32_t previous = p.timestamp;
  ASSERT_TRUE(WaitFor([&] {
    Picture q;
    if (!NextPicture(&after, &q))
      return true;
    const bool caught_up = q.timestamp - previous >= 66;
    previous = q.timestamp;
    return caught_up;
  }));
  const uint32_t first = previous;
  for (int k = 0; k < 6; ++k)
    ASSERT_TRUE(NextPicture(&after, &p));
  EXPECT_GE(p.timestamp - first, 500u);
}

TEST_F(KadrioTest, ColourSettingsRoundTripAndChangeThePicture) {
  uint8_t bytes[200];
  std::memset(bytes, 0xAB, sizeof(bytes));
  void* record = bytes;
  int32_t size = sizeof(bytes);
  EXPECT_FALSE(plugin_.GetVideoColorSetting(inst_, &record, &size));  // no device bound
  SelectVirtualCamera();
  size = 135;
  EXPECT_FALSE(plugin_.GetVideoColorSetting(inst_, &record, &size));
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_FALSE(plugin_.SetVideoColorSetting(inst_, bytes, 135));
  size = sizeof(bytes);
  ASSERT_TRUE(plugin_.GetVideoColorSetting(inst_, &record, &size));
  ASSERT_EQ(size, 136);
  int32_t pairs[34];
  std::memcpy(pairs, bytes, sizeof(pairs));
  EXPECT_EQ(pairs[0], 0);     // brightness
  EXPECT_EQ(pairs[1], 2);     // manual
  EXPECT_EQ(pairs[2], 100);   // contrast
  EXPECT_EQ(pairs[26], 100);  // zoom

  plugin_.SetVideoFormat(inst_, 320, 240, 30);
  ASSERT_TRUE(plugin_.Start(inst_));
  uint32_t after = 0;
  Picture plain;
  ASSERT_TRUE(NextPicture(&after, &plain));

  pairs[0] = 60;    // brightness up
  pairs[6] = 0;     // saturation 0: grey
  pairs[26] = 250;  // zoom
  pairs[8] = 9999;  // sharpness out of range: refused, the rest still applied
  ASSERT_TRUE(plugin_.SetVideoColorSetting(inst_, pairs, 136));
  int32_t back[34];
  record = back;
  size = sizeof(back);
  ASSERT_TRUE(plugin_.GetVideoColorSetting(inst_, &record, &size));
  EXPECT_EQ(back[0], 60);
  EXPECT_EQ(back[6], 0);
  EXPECT_EQ(back[26], 250);
  EXPECT_EQ(back[8], 50);

  // The picture follows: a later frame is brighter and grey.
  Picture changed;
  after = base::TickCount() + 50;
  ASSERT_TRUE(NextPicture(&after, &changed));
  EXPECT_GT(ChannelMean(changed, 1), ChannelMean(plain, 1) + 40);
  EXPECT_GT(Colourfulness(plain), 20.0);
  EXPECT_LT(Colourfulness(changed), 3.0);
}

TEST_F(KadrioTest, PropertyDialogBuildsTheGraphWithoutRunningIt) {
  SelectVirtualCamera();
  plugin_.SetVideoFormat(inst_, 320, 240, 30);
  plugin_.GetVideoColorInterface(inst_, 0);
  EXPECT_FALSE(plugin_.IsRunning(inst_));
  // The graph is built once: a later format does not reach it.
  plugin_.SetVideoFormat(inst_, 640, 480, 30);
  ASSERT_TRUE(plugin_.Start(inst_));
  uint32_t after = 0;
  Picture p;
  ASSERT_TRUE(NextPicture(&after, &p));
  EXPECT_EQ(p.bytes.size(), 320u * 240 * 3);
}

// Start/Stop cycles on one instance and on fresh instances, with a reader on another thread the
// whole time, as the compositor would be. Run under AddressSanitizer and ThreadSanitizer.
TEST_F(KadrioTest, StartStopCyclesWithAConcurrentReader) {
  SelectVirtualCamera();
  plugin_.SetVideoFormat(inst_, 320, 240, 30);
  std::atomic<bool> done{false};
  std::atomic<int> pulled{0};
  std::thread reader([&] {
    std::vector<uint8_t> buffer(320 * 240 * 3);
    uint32_t ts = 0;
    while (!done.load()) {
      uint8_t* data = buffer.data();
      int32_t size = static_cast<int32_t>(buffer.size()), bits = 0;
      if (plugin_.GetOneImage(inst_, &ts, &bits, &data, &size, 500))
        pulled.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int cycle = 0; cycle < 50; ++cycle) {
    ASSERT_TRUE(plugin_.Start(inst_)) << cycle;
    if (cycle % 10 == 0) {
      uint32_t after = base::TickCount();
      Picture p;
      ASSERT_TRUE(NextPicture(&after, &p)) << cycle;
    }
    plugin_.Stop(inst_);
    plugin_.Stop(inst_);  // stopping a stopped instance only clears the flag
  }
  done.store(true);
  reader.join();
  EXPECT_GT(pulled.load(), 0);
  for (int cycle = 0; cycle < 5; ++cycle) {
    void* inst = plugin_.CreateInstance(nullptr);
    SelectVirtualCamera(inst);
    plugin_.SetVideoFormat(inst, 320, 240, 30);
    ASSERT_TRUE(plugin_.Start(inst));
    plugin_.Destroy(inst);  // destroyed while running
  }
}

}  // namespace
}  // namespace capture_test
