// Copyright the Velmora authors.
// libVelmora.so exports every engine-wide and source management function under its exact name;
// a producer thread in a plug-in feeds the single-source pulls while the host polls them through
// the exports; and, with debug checks, an export called off the host thread stops the process.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "base/thread_checker.h"
#include "standins/fixtures/fixture_control_client.h"
#include "velmora_engine.h"

namespace {

TEST(ExportsTest, LibraryExportsEveryCoreNameExactly) {
  const std::string path = base::ProgramFolder() + "/libVelmora.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const char* names[] = {"SetGlobalVideoFormat",
                         "SetGlobalAudioFormat",
                         "SetPipVideoFormat",
                         "SetFlagAdjustCamFPS",
                         "GetStatus",
                         "GetResultImage",
                         "Terminate",
                         "AddOutputBackgroundVideo",
                         "SetOutputLyricVideo",
                         "AddVideoCaptureSource",
                         "AddVideoScreenSource",
                         "AddVideoTavlin",
                         "AddVideoNetSource",
                         "AddVideoImageSource",
                         "AddMervex",
                         "AddSorrin",
                         "AddAudioTavlin",
                         "AddAudioNetSource",
                         "AddYsolde",
                         "DeleteVideoSource",
                         "DeleteScreenSource",
                         "DeleteAudioSource",
                         "DeleteVideoImageSource",
                         "DeleteAudioFile",
                         "GetVideoDeviceNum",
                         "GetVideoDeviceName",
                         "GetAudioDeviceNum",
                         "GetAudioDeviceName",
                         "GetDefaultAudioDeviceName",
                         "GetVideoFormatNum",
                         "GetVideoFormat",
                         "SetVideoFormat",
                         "GetAudioFormat",
                         "SetAudioFormat",
                         "GetVideoColorInterface",
                         "GetVideoColorSetting",
                         "SetVideoColorSetting",
                         "SetScreenCoordinate",
                         "GetDuration",
                         "GetAudioFileDuration",
                         "IsPausable",
                         "Pause",
                         "IsSeekable",
                         "GetTime",
                         "SetTime",
                         "GetAudioVolume",
                         "SetAudioVolume",
                         "SetVideoPlayingFile",
                         "SetAudioPlayingFile",
                         "GetAudioPlayingFile",
                         "PlayAudioEffect",
                         "SetPlayingMode",
                         "StartSource",
                         "StopSource",
                         "RegVideoStopFunc",
                         "DispatchVideoStopFunc",
                         "SetVideoTimestampFlag",
                         "SetAudioTimestampFlag",
                         "GetVideoSourceImage",
                         "GetDisplaySourceImage",
                         "GetAudioBuffer",
                         "IsVideoSource",
                         "IsAudioSource"};
  EXPECT_EQ(std::size(names), 63u);
  for (const char* name : names)
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  // The engine's classes stay hidden.
  EXPECT_EQ(dlsym(library, "_ZN7velmora9TheEngineEv"), nullptr);
  dlclose(library);
}

TEST(ExportsTest, LibraryExportsTheOverlayNames) {
  const std::string path = base::ProgramFolder() + "/libVelmora.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"SetLogoImageVisible", "SetSubtitleVisible", "SetSubtitleText",
                           "SetEmbeddedLrcVisible", "SetEmbeddedLrc", "AdjustEmbeddedLrcTimeLine"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

// Pictures and sound made on the plug-in's own thread reach the host in order, without repeats,
// and deleting the source ends that thread. Through the exports, on the process's one engine.
TEST(ProducerTest, PollingWhileAPluginThreadDelivers) {
  FixturePlugin tavlin("Tavlin.so");
  ASSERT_TRUE(tavlin.ok());
  tavlin.Reset();
  ASSERT_EQ(AddVideoTavlin(u"live"), 0);
  ASSERT_TRUE(StartSource(u"live"));
  void* inst = tavlin.FindInstance(u"live");
  const FixtureProducerConfig config{64, 48, 24, 100, 4096};
  ASSERT_TRUE(tavlin.StartProducer(inst, &config));

  std::vector<uint8_t> buffer(64 * 48 * 4);
  uint32_t image_timestamp = 0, audio_timestamp = 0, last_audio = 0;
  int pictures = 0, blocks = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((pictures < 5 || blocks < 3) && std::chrono::steady_clock::now() < deadline) {
    int32_t bits = 0;
    int32_t size = static_cast<int32_t>(buffer.size());
    const uint32_t before = image_timestamp;
    const int32_t got =
        GetVideoSourceImage(u"live", &image_timestamp, &bits, buffer.data(), &size, 0);
    if (got > 0) {
      EXPECT_EQ(got, 64 * 48 * 3);
      EXPECT_EQ(bits, 24);
      EXPECT_GT(image_timestamp, before);
      ++pictures;
    }
    size = static_cast<int32_t>(buffer.size());
    if (GetAudioBuffer(u"live", &audio_timestamp, buffer.data(), &size, 0) == 4096) {
      EXPECT_GE(audio_timestamp, last_audio);
      last_audio = audio_timestamp;
      ++blocks;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(pictures, 5);
  EXPECT_GE(blocks, 3);
  EXPECT_EQ(DeleteVideoSource(u"live"), 0);  // Destroy ends the producer thread
  EXPECT_EQ(tavlin.InstanceCount(), 0);
}

// The exports are reserved for the host thread: with debug checks, a call from another thread
// while the host thread has the engine stops the process, naming the export and both threads.
TEST(HostThreadDeathTest, AnExportCalledOffTheHostThreadStopsTheProcess) {
  if (!base::kThreadChecksOn)
    GTEST_SKIP() << "built without debug checks (VELMORA_DCHECKS off)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Terminate();  // the engine is free: this thread becomes its host thread
        IsVideoSource(u"anything");
        std::thread other([] { IsVideoSource(u"anything"); });
        other.join();
      },
      "IsVideoSource was called on thread .*reserved for its host thread, thread ");
  // Terminate lets another thread take the engine over.
  std::thread([] { Terminate(); }).join();
  Terminate();
  EXPECT_FALSE(IsVideoSource(u"anything"));
}

}  // namespace
