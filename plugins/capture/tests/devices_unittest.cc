// Copyright the Velmora authors.
// Device enumeration and the device list (devices.cc) through both plug-ins' exports. On a
// machine without capture devices and without virtual devices: counts are 0, name requests write
// nothing and Start fails cleanly (skipped where real devices are present).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "plugins/capture/tests/plugin_loader.h"

namespace capture_test {
namespace {

TEST(NoDeviceTest, CountsAreZeroNamesWriteNothingAndStartFails) {
  unsetenv("VELMORA_VIRTUAL_DEVICES");
  Plugin camera, microphone;
  ASSERT_TRUE(camera.Load("Kadrio.so"));
  ASSERT_TRUE(microphone.Load("Sorrin.so"));
  void* video = camera.CreateInstance(nullptr);
  void* audio = microphone.CreateInstance(nullptr);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  const int video_count = camera.GetVideoDeviceNum(video);
  const int audio_count = microphone.GetAudioDeviceNum(audio);
  if (video_count == 0) {
    char16_t id[4] = {u'z', 0}, name[4] = {u'z', 0};
    camera.GetVideoDeviceName(video, 0, id, name);
    EXPECT_EQ(id[0], u'z');
    EXPECT_EQ(name[0], u'z');
  }
  if (audio_count == 0) {
    char16_t id[4] = {u'z', 0}, name[4] = {u'z', 0};
    microphone.GetAudioDeviceName(audio, 0, id, name);
    EXPECT_FALSE(microphone.GetDefaultAudioDeviceName(audio, id, name));
    EXPECT_EQ(id[0], u'z');
    EXPECT_EQ(name[0], u'z');
  }
  // The virtual ids mean nothing without VELMORA_VIRTUAL_DEVICES=1.
  VelmoraDeviceId virtual_camera{u"velmora-virtual:test-pattern-camera", 35};
  camera.SetVideoDevice(video, &virtual_camera);
  EXPECT_EQ(camera.GetVideoFormatNum(video), 0);
  EXPECT_FALSE(camera.Start(video));
  VelmoraDeviceId virtual_microphone{u"velmora-virtual:test-tone-microphone", 36};
  microphone.SetAudioDevice(audio, &virtual_microphone);
  EXPECT_FALSE(microphone.Start(audio));
  camera.Destroy(video);
  microphone.Destroy(audio);
  if (video_count != 0 || audio_count != 0)
    GTEST_SKIP() << "capture devices present: " << video_count << " video, " << audio_count
                 << " audio";
}

// The device list is filled once and kept while non-empty and while an instance lives: an empty
// list is enumerated again on the next request, a non-empty one is not refreshed.
TEST(NoDeviceTest, DeviceListIsKeptOnceFilled) {
  unsetenv("VELMORA_VIRTUAL_DEVICES");
  Plugin camera;
  ASSERT_TRUE(camera.Load("Kadrio.so"));
  void* video = camera.CreateInstance(nullptr);
  ASSERT_NE(video, nullptr);
  if (camera.GetVideoDeviceNum(video) != 0) {
    camera.Destroy(video);
    GTEST_SKIP() << "video capture devices present";
  }
  setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);  // the virtual camera appears
  EXPECT_EQ(camera.GetVideoDeviceNum(video), 1);
  unsetenv("VELMORA_VIRTUAL_DEVICES");  // and goes, but the list is not asked again
  EXPECT_EQ(camera.GetVideoDeviceNum(video), 1);
  char16_t id[VELMORA_DEVICE_TEXT_CAPACITY] = {};
  char16_t name[VELMORA_DEVICE_TEXT_CAPACITY] = {};
  camera.GetVideoDeviceName(video, 0, id, name);
  EXPECT_EQ(std::u16string(id), u"velmora-virtual:test-pattern-camera");
  // Once the last instance is gone the module starts afresh, as an unloaded one would: the next
  // query enumerates again.
  camera.Destroy(video);
  video = camera.CreateInstance(nullptr);
  EXPECT_EQ(camera.GetVideoDeviceNum(video), 0);
  camera.Destroy(video);
}

}  // namespace
}  // namespace capture_test
