// Copyright the Velmora authors.
// Device enumeration, binding and the device list (devices.cc) through both plug-ins' exports,
// without virtual devices unless a test switches them on. The tests that need a machine without
// capture devices are skipped where real devices are present.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "plugins/capture/tests/plugin_loader.h"

namespace capture_test {
namespace {

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VELMORA_VIRTUAL_DEVICES");
    ASSERT_TRUE(camera_.Load("Kadrio.so"));
    ASSERT_TRUE(microphone_.Load("Sorrin.so"));
    video_ = camera_.CreateInstance(nullptr);
    audio_ = microphone_.CreateInstance(nullptr);
    ASSERT_NE(video_, nullptr);
    ASSERT_NE(audio_, nullptr);
  }
  void TearDown() override {
    unsetenv("VELMORA_VIRTUAL_DEVICES");
    if (video_ != nullptr)
      camera_.Destroy(video_);
    if (audio_ != nullptr)
      microphone_.Destroy(audio_);
  }

  Plugin camera_, microphone_;
  void* video_ = nullptr;
  void* audio_ = nullptr;
};

TEST_F(DevicesTest, WithoutVideoDevicesTheCountIsZeroAndNamesWriteNothing) {
  const int count = camera_.GetVideoDeviceNum(video_);
  if (count != 0)
    GTEST_SKIP() << count << " video capture devices present";
  char16_t id[4] = {u'z', 0}, name[4] = {u'z', 0};
  camera_.GetVideoDeviceName(video_, 0, id, name);
  EXPECT_EQ(id[0], u'z');
  EXPECT_EQ(name[0], u'z');
}

TEST_F(DevicesTest, WithoutAudioDevicesTheCountIsZeroAndNamesWriteNothing) {
  const int count = microphone_.GetAudioDeviceNum(audio_);
  if (count != 0)
    GTEST_SKIP() << count << " audio capture devices present";
  char16_t id[4] = {u'z', 0}, name[4] = {u'z', 0};
  microphone_.GetAudioDeviceName(audio_, 0, id, name);
  EXPECT_FALSE(microphone_.GetDefaultAudioDeviceName(audio_, id, name));
  EXPECT_EQ(id[0], u'z');
  EXPECT_EQ(name[0], u'z');
}

// The virtual ids mean nothing without VELMORA_VIRTUAL_DEVICES=1: binding them fails quietly and
// so does Start.
TEST_F(DevicesTest, VirtualIdsBindNothingWithoutTheSwitch) {
  VelmoraDeviceId virtual_camera{u"velmora-virtual:test-pattern-camera", 35};
  camera_.SetVideoDevice(video_, &virtual_camera);
  EXPECT_EQ(camera_.GetVideoFormatNum(video_), 0);
  EXPECT_FALSE(camera_.Start(video_));
  VelmoraDeviceId virtual_microphone{u"velmora-virtual:test-tone-microphone", 36};
  microphone_.SetAudioDevice(audio_, &virtual_microphone);
  EXPECT_FALSE(microphone_.Start(audio_));
}

// The device list is filled once and kept while non-empty and while an instance lives: an empty
// list is enumerated again on the next request, a non-empty one is not refreshed.
TEST_F(DevicesTest, DeviceListIsKeptOnceFilled) {
  if (camera_.GetVideoDeviceNum(video_) != 0)
    GTEST_SKIP() << "video capture devices present";
  setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);  // the virtual camera appears
  EXPECT_EQ(camera_.GetVideoDeviceNum(video_), 1);
  unsetenv("VELMORA_VIRTUAL_DEVICES");  // and goes, but the list is not asked again
  EXPECT_EQ(camera_.GetVideoDeviceNum(video_), 1);
  char16_t id[VELMORA_DEVICE_TEXT_CAPACITY] = {};
  char16_t name[VELMORA_DEVICE_TEXT_CAPACITY] = {};
  camera_.GetVideoDeviceName(video_, 0, id, name);
  EXPECT_EQ(std::u16string(id), u"velmora-virtual:test-pattern-camera");
  // Once the last instance is gone the module starts afresh, as an unloaded one would: the next
  // query enumerates again.
  camera_.Destroy(video_);
  video_ = camera_.CreateInstance(nullptr);
  ASSERT_NE(video_, nullptr);
  EXPECT_EQ(camera_.GetVideoDeviceNum(video_), 0);
}

// A host that polls the device count makes the plug-in enumerate afresh every time: the engine's
// device query source creates an instance, counts and destroys it, and the last instance going
// empties the device list. A thousand such counts leave the process's open descriptors as they
// were (a little slack for anything opened once, late).
TEST(DeviceCountTest, ManyCountsLeaveTheDescriptorCountFlat) {
  setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
  struct Case {
    const char* file;
    int32_t (*Plugin::*count)(void*);  // GetVideoDeviceNum or GetAudioDeviceNum
  };
  for (const Case& c : {Case{"Kadrio.so", &Plugin::GetVideoDeviceNum},
                        Case{"Sorrin.so", &Plugin::GetAudioDeviceNum}}) {
    Plugin plugin;
    ASSERT_TRUE(plugin.Load(c.file));
    auto count_once = [&] {
      void* inst = plugin.CreateInstance(nullptr);
      const int32_t devices = (plugin.*c.count)(inst);
      plugin.Destroy(inst);
      return devices;
    };
    for (int i = 0; i < 5; ++i)
      ASSERT_GE(count_once(), 1) << c.file;  // the virtual device at least
    const int before = OpenDescriptorCount();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 1000; ++i)
      ASSERT_GE(count_once(), 1) << c.file << " call " << i;
    EXPECT_LE(OpenDescriptorCount(), before + 2) << c.file;
  }
  unsetenv("VELMORA_VIRTUAL_DEVICES");
}

}  // namespace
}  // namespace capture_test
