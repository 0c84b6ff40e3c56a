// Copyright the Velmora authors.
// The audio plug-in as the engine drives it: loaded by name from the program's folder, with the
// virtual test-tone microphone standing in for hardware.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/tick_count.h"
#include "plugins/capture/tests/plugin_loader.h"

namespace capture_test {
namespace {

constexpr char16_t kVirtualMicrophone[] = u"velmora-virtual:test-tone-microphone";

class SorrinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
    ASSERT_TRUE(plugin_.Load("Sorrin.so"));
    inst_ = plugin_.CreateInstance(nullptr);
    ASSERT_NE(inst_, nullptr);
  }
  void TearDown() override {
    if (inst_ != nullptr)
      plugin_.Destroy(inst_);
  }

  void SelectVirtualMicrophone(void* inst = nullptr) {
    VelmoraDeviceId id{
        kVirtualMicrophone,
        static_cast<int32_t>(std::char_traits<char16_t>::length(kVirtualMicrophone))};
    plugin_.SetAudioDevice(inst != nullptr ? inst : inst_, &id);
  }

  // The next PCM block (waits up to 10 s).
  bool NextBlock(std::vector<uint8_t>* out, uint32_t* timestamp = nullptr, void* inst = nullptr) {
    std::vector<uint8_t> buffer(65536);
    return WaitFor([&] {
      uint8_t* data = buffer.data();
      int32_t size = static_cast<int32_t>(buffer.size());
      uint32_t ts = 0;
      if (!plugin_.GetAudioBuffer(inst != nullptr ? inst : inst_, &ts, &data, &size, 0))
        return false;
      out->assign(buffer.begin(), buffer.begin() + size);
      if (timestamp != nullptr)
        *timestamp = ts;
      return true;
    });
  }

  Plugin plugin_;
  void* inst_ = nullptr;
};

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Sign changes of channel |channel| of |channels|.
int ZeroCrossings(const std::vector<int16_t>& samples, int channels, int channel) {
  int crossings = 0;
  for (size_t i = static_cast<size_t>(channel + channels); i < samples.size(); i += channels) {
    if ((samples[i - channels] < 0) != (samples[i] < 0))
      ++crossings;
  }
  return crossings;
}

TEST_F(SorrinTest, ExportsAndFixedAnswers) {
  EXPECT_EQ(plugin_.GetSourceType(inst_), VELMORA_SOURCE_AUDIO);
  EXPECT_EQ(plugin_.SetFlagAdjustCamFPS, nullptr);
  EXPECT_NE(plugin_.GetDefaultAudioDeviceName, nullptr);
  EXPECT_EQ(plugin_.GetAudioVolume(inst_), 100);
  EXPECT_EQ(plugin_.GetVideoDeviceNum(inst_), 0);
  EXPECT_EQ(plugin_.GetVideoFormatNum(inst_), 0);
  EXPECT_EQ(plugin_.GetVideoLayerType(inst_), 0);
  EXPECT_EQ(plugin_.GetDuration(inst_, nullptr), -1);
  EXPECT_EQ(plugin_.GetTime(inst_, nullptr), -1);
  void* record = nullptr;
  int32_t size = 200;
  EXPECT_FALSE(plugin_.GetVideoColorSetting(inst_, &record, &size));
  EXPECT_TRUE(plugin_.IsFinished(nullptr));
  EXPECT_EQ(plugin_.As<signature::GetAudioTrackNumFn>("GetAudioTrackNum")(nullptr), -1);

  // Without SetAudioFormat the requested format is the default.
  int32_t rate = 0, bits = 0, channels = 0;
  plugin_.GetAudioFormat(inst_, &rate, &bits, &channels);
  EXPECT_EQ(std::vector<int32_t>({rate, bits, channels}), std::vector<int32_t>({44100, 16, 2}));
  EXPECT_EQ(plugin_.As<signature::GetAudioTrackNumFn>("GetAudioTrackNum")(inst_), 2);
  plugin_.SetAudioFormat(inst_, 48000, 16, 1);
  plugin_.GetAudioFormat(inst_, &rate, &bits, &channels);
  EXPECT_EQ(std::vector<int32_t>({rate, bits, channels}), std::vector<int32_t>({48000, 16, 1}));
  EXPECT_EQ(plugin_.As<signature::GetAudioTrackNumFn>("GetAudioTrackNum")(inst_), 1);
  int32_t a = 0, b = 0;
  plugin_.As<signature::GetAudioFadeParamFn>("GetAudioFadeParam")(inst_, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(2, 0));
  plugin_.As<signature::SetAudioFadeParamFn>("SetAudioFadeParam")(inst_, 5, 6);
  plugin_.As<signature::GetAudioFadeParamFn>("GetAudioFadeParam")(inst_, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(5, 6));
}

TEST_F(SorrinTest, NullArgumentsAndMissingDeviceFailCleanly) {
  EXPECT_FALSE(plugin_.Start(nullptr));
  plugin_.SetAudioDevice(inst_, nullptr);
  plugin_.GetAudioFormat(nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(plugin_.GetDefaultAudioDeviceName(inst_, nullptr, nullptr));
  uint8_t buffer[8];
  uint8_t* data = buffer;
  int32_t size = sizeof(buffer);
  uint32_t ts = 0;
  EXPECT_FALSE(plugin_.GetAudioBuffer(nullptr, &ts, &data, &size, 0));
  EXPECT_FALSE(plugin_.GetAudioBuffer(inst_, &ts, &data, &size, 0));  // not running
  EXPECT_FALSE(plugin_.GetAudioBuffer(inst_, &ts, nullptr, &size, 0));
  EXPECT_FALSE(plugin_.Start(inst_));  // no device selected
  VelmoraDeviceId unknown{u"no-such-device", 14};
  plugin_.SetAudioDevice(inst_, &unknown);
  EXPECT_FALSE(plugin_.Start(inst_));
  EXPECT_FALSE(plugin_.IsRunning(inst_));
}

TEST_F(SorrinTest, ListsTheVirtualMicrophoneAndADefault) {
  const int count = plugin_.GetAudioDeviceNum(inst_);
  ASSERT_GE(count, 1);
  std::vector<std::u16string> ids;
  for (int i = 0; i < count; ++i) {
    char16_t id[VELMORA_DEVICE_TEXT_CAPACITY] = {};
    char16_t name[VELMORA_DEVICE_TEXT_CAPACITY] = {};
    plugin_.GetAudioDeviceName(inst_, i, id, name);
    EXPECT_NE(name[0], 0);
    ids.push_back(id);
  }
  EXPECT_NE(std::find(ids.begin(), ids.end(), kVirtualMicrophone), ids.end());
  char16_t id[VELMORA_DEVICE_TEXT_CAPACITY] = {};
  char16_t name[VELMORA_DEVICE_TEXT_CAPACITY] = {};
  ASSERT_TRUE(plugin_.GetDefaultAudioDeviceName(inst_, id, name));
  EXPECT_NE(std::find(ids.begin(), ids.end(), std::u16string(id)), ids.end());
  EXPECT_NE(name[0], 0);
}

// PCM arrives in the requested format, 1024 sample frames per block, as the 440 Hz tone.
TEST_F(SorrinTest, DeliversTheRequestedFormatInBlocksOf1024Frames) {
  struct Case {
    int rate, channels;
  };
  for (const Case& c : std::vector<Case>{{48000, 1}, {44100, 2}}) {
    void* inst = plugin_.CreateInstance(nullptr);
    SelectVirtualMicrophone(inst);
    plugin_.SetAudioFormat(inst, c.rate, 16, c.channels);
    ASSERT_TRUE(plugin_.Start(inst));
    std::vector<uint8_t> block;
    uint32_t first = 0, second = 0;
    ASSERT_TRUE(NextBlock(&block, &first, inst));
    ASSERT_TRUE(NextBlock(&block, &second, inst));
    EXPECT_GE(second, first);
    ASSERT_EQ(block.size(), 1024u * 2 * static_cast<size_t>(c.channels)) << c.rate;
    const std::vector<int16_t> samples = Samples(block);
    // 440 Hz over 1024 frames: 2 * 440 * 1024 / rate sign changes.
    const double expected = 2.0 * 440 * 1024 / c.rate;
    const int crossings = ZeroCrossings(samples, c.channels, 0);
    EXPECT_NEAR(crossings, expected, 2.0) << c.rate;
    if (c.channels == 2) {
      for (size_t i = 0; i + 1 < samples.size(); i += 2)
        ASSERT_EQ(samples[i], samples[i + 1]);
    }
    plugin_.Destroy(inst);
  }
}

// Without SetAudioFormat the device keeps its own format (the virtual microphone: 44100 Hz
// stereo) while GetAudioFormat still answers the defaults.
TEST_F(SorrinTest, WithoutAFormatTheDeviceKeepsItsOwn) {
  SelectVirtualMicrophone();
  ASSERT_TRUE(plugin_.Start(inst_));
  std::vector<uint8_t> block;
  ASSERT_TRUE(NextBlock(&block));
  EXPECT_EQ(block.size(), 4096u);
}

TEST_F(SorrinTest, RestartBuildsAgainWithTheNewFormat) {
  SelectVirtualMicrophone();
  plugin_.SetAudioFormat(inst_, 44100, 16, 2);
  ASSERT_TRUE(plugin_.Start(inst_));
  std::vector<uint8_t> block;
  ASSERT_TRUE(NextBlock(&block));
  EXPECT_EQ(block.size(), 4096u);
  plugin_.Stop(inst_);
  plugin_.SetAudioFormat(inst_, 48000, 16, 1);
  ASSERT_TRUE(plugin_.Start(inst_));
  // Blocks of the old size are gone with the old queue once a block of the new size arrives.
  ASSERT_TRUE(WaitFor([&] { return NextBlock(&block) && block.size() == 2048u; }));
}

TEST_F(SorrinTest, StaleBlocksAreDroppedByMaximumAge) {
  SelectVirtualMicrophone();
  plugin_.SetAudioFormat(inst_, 48000, 16, 1);
  ASSERT_TRUE(plugin_.Start(inst_));
  std::vector<uint8_t> block;
  uint32_t first = 0;
  ASSERT_TRUE(NextBlock(&block, &first));
  // A block comes every 21 ms (1024 frames at 48 kHz). Once 110 ms have passed without a pull,
  // the queue holds blocks older than 30 ms.
  ASSERT_TRUE(WaitFor([&] { return base::TickCount() - first >= 110; }));
  std::vector<uint8_t> buffer(4096);
  uint8_t* data = buffer.data();
  int32_t size = 0;
  uint32_t ts = 0;
  uint32_t before = 0;
  // Blocks older than 30 ms are dropped: the one returned is at most 30 ms old. When the drop
  // leaves nothing, a later pull gets the next block.
  ASSERT_TRUE(WaitFor([&] {
    before = base::TickCount();
    size = static_cast<int32_t>(buffer.size());
    return plugin_.GetAudioBuffer(inst_, &ts, &data, &size, 30);
  }));
  EXPECT_LE(static_cast<int32_t>(before - ts), 30);
  // A block one byte too large is reported and lost.
  ASSERT_TRUE(WaitFor([&] {
    size = 2047;
    return !plugin_.GetAudioBuffer(inst_, &ts, &data, &size, 0) && size == 2048;
  }));
}

// The timestamp file is created empty and closed on the 202nd stored block.
TEST_F(SorrinTest, TimestampFileIsCreatedEmptyAndClosedAfter202Blocks) {
  const std::string path = ScratchPath("timestamps.txt");
  std::u16string wide(path.begin(), path.end());
  SelectVirtualMicrophone();
  plugin_.SetAudioFormat(inst_, 48000, 16, 1);
  plugin_.SetTimestampFlag(inst_, true, wide.c_str());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(OpenDescriptorsOf(path), 1);
  ASSERT_TRUE(plugin_.Start(inst_));
  // 202 blocks of 1024 frames at 48 kHz take about 4.3 s.
  EXPECT_TRUE(WaitFor([&] { return OpenDescriptorsOf(path) == 0; }, std::chrono::seconds(30)));
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  std::remove(path.c_str());
  // A path that cannot be opened: no file, no crash.
  plugin_.SetTimestampFlag(inst_, true, u"/nonexistent-folder/x.txt");
}

// Start/Stop cycles with a puller on another thread, as the mixer would be. Run under
// AddressSanitizer and ThreadSanitizer.
TEST_F(SorrinTest, StartStopCyclesWithAConcurrentPuller) {
  SelectVirtualMicrophone();
  plugin_.SetAudioFormat(inst_, 48000, 16, 2);
  std::atomic<bool> done{false};
  std::atomic<int> pulled{0};
  std::thread puller([&] {
    std::vector<uint8_t> buffer(8192);
    while (!done.load()) {
      uint8_t* data = buffer.data();
      int32_t size = static_cast<int32_t>(buffer.size());
      uint32_t ts = 0;
      if (plugin_.GetAudioBuffer(inst_, &ts, &data, &size, 500))
        pulled.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int cycle = 0; cycle < 50; ++cycle) {
    ASSERT_TRUE(plugin_.Start(inst_)) << cycle;
    if (cycle % 10 == 0) {
      const int before = pulled.load();
      ASSERT_TRUE(WaitFor([&] { return pulled.load() > before; })) << cycle;
    }
    plugin_.Stop(inst_);
  }
  done.store(true);
  puller.join();
  for (int cycle = 0; cycle < 5; ++cycle) {
    void* inst = plugin_.CreateInstance(nullptr);
    SelectVirtualMicrophone(inst);
    ASSERT_TRUE(plugin_.Start(inst));
    plugin_.Destroy(inst);  // destroyed while running
  }
}

}  // namespace
}  // namespace capture_test
