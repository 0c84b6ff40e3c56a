// Copyright the Velmora authors.
// The capture plug-ins behind the engine's own exports: the engine loads Kadrio.so and Sorrin.so
// from the program's folder, selects the virtual devices by their friendly names and pulls real
// pictures and PCM through GetVideoSourceImage and GetAudioBuffer.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "plugins/capture/tests/plugin_loader.h"
#include "velmora_engine.h"

namespace capture_test {
namespace {

const char16_t kCameraName[] = u"Velmora Virtual Camera (test pattern)";
const char16_t kMicrophoneName[] = u"Velmora Virtual Microphone (test tone)";

bool Listed(int32_t count, const char16_t* (*name_of)(int32_t), const char16_t* wanted) {
  for (int32_t i = 0; i < count; ++i) {
    const char16_t* name = name_of(i);
    if (name != nullptr && std::u16string(name) == wanted)
      return true;
  }
  return false;
}

TEST(EngineCaptureTest, CameraAndMicrophoneDeliverThroughTheEngine) {
  setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
  SetGlobalVideoFormat(320, 240, 30);
  SetGlobalAudioFormat(48000, 16, 1);
  ASSERT_TRUE(Listed(GetVideoDeviceNum(), &GetVideoDeviceName, kCameraName));
  ASSERT_TRUE(Listed(GetAudioDeviceNum(), &GetAudioDeviceName, kMicrophoneName));

  ASSERT_EQ(AddVideoCaptureSource(kCameraName), 0);
  ASSERT_EQ(AddSorrin(kMicrophoneName), 0);
  ASSERT_TRUE(StartSource(kCameraName));
  ASSERT_TRUE(StartSource(kMicrophoneName));

  std::vector<uint8_t> picture(320 * 240 * 3);
  uint32_t picture_ts = 0;
  int32_t length = 0;
  ASSERT_TRUE(WaitFor([&] {
    int32_t bits = 0;
    int32_t size = static_cast<int32_t>(picture.size());
    length = GetVideoSourceImage(kCameraName, &picture_ts, &bits, picture.data(), &size, 0);
    return length > 0 && bits == 24;
  }));
  EXPECT_EQ(length, 320 * 240 * 3);

  std::vector<uint8_t> block(8192);
  uint32_t block_ts = 0;
  ASSERT_TRUE(WaitFor([&] {
    int32_t size = static_cast<int32_t>(block.size());
    length = GetAudioBuffer(kMicrophoneName, &block_ts, block.data(), &size, 0);
    return length > 0;
  }));
  EXPECT_EQ(length, 1024 * 2);  // 1024 mono 16-bit sample frames at 48 kHz

  EXPECT_EQ(StopSource(kCameraName), 0);
  EXPECT_EQ(StopSource(kMicrophoneName), 0);
  EXPECT_EQ(DeleteVideoSource(kCameraName), 0);
  EXPECT_EQ(DeleteAudioSource(kMicrophoneName), 0);
  Terminate();
}

}  // namespace
}  // namespace capture_test
