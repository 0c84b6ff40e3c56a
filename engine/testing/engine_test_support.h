// Copyright the Velmora authors.
// EngineTest: a GoogleTest fixture that gives each test an engine of its own (engine_), with the
// default formats and the real plug-in file names; it is ended and its sources unloaded when the
// test ends. And the set-ups several tests share: a fixture movie as the background, the capture
// plug-ins' virtual devices on the output.

#ifndef ENGINE_TESTING_ENGINE_TEST_SUPPORT_H_
#define ENGINE_TESTING_ENGINE_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/paths.h"
#include "base/utf16.h"
#include "engine/control/engine.h"
#include "standins/fixtures/fixture_control_client.h"

class EngineTest : public ::testing::Test {
 protected:
  velmora::Engine engine_;
};

// A fixture movie source |name| (Tavlin.so, bound through |tavlin|) added to |engine|, started,
// producing 24-bit pictures and sound blocks 15 times a second, and placed as the background.
// Its instance; null (with a test failure) when any step failed.
inline void* StartFixtureMovie(velmora::Engine& engine,
                               FixturePlugin& tavlin,
                               const std::u16string& name) {
  tavlin.Reset();
  EXPECT_EQ(engine.adders().AddVideoTavlin(name.c_str()), 0);
  void* instance = tavlin.FindInstance(name.c_str());
  const FixtureProducerConfig producer{0, 0, 24, 15, 4096};
  const bool ok = instance != nullptr && engine.sources().StartSource(name.c_str()) &&
                  tavlin.StartProducer(instance, &producer) &&
                  engine.pipeline().SetOutputBackgroundVideo(name.c_str()) == 0;
  EXPECT_TRUE(ok) << "the fixture movie did not start";
  return ok ? instance : nullptr;
}

// The capture plug-ins' virtual camera and microphone (VELMORA_VIRTUAL_DEVICES=1) added to
// |engine|, started, as the background and on the mix. False with |*skip| set when the capture
// plug-ins are not built or this is a sanitizer build (they run GStreamer, which is not built for
// sanitizers); false with a test failure when a step failed.
inline bool StartVirtualDevices(velmora::Engine& engine, std::string* skip) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  *skip = "the capture plug-ins run GStreamer, which is not built for sanitizers";
  return false;
#endif
  for (const char* plugin : {"Kadrio.so", "Sorrin.so"}) {
    if (access((base::ProgramFolder() + "/" + plugin).c_str(), F_OK) != 0) {
      *skip = "capture plug-ins not built";
      return false;
    }
  }
  setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
  auto find = [&](int count, auto name_at) {
    std::u16string found;
    for (int i = 0; i < count; ++i) {
      const char16_t* name = name_at(i);
      if (name && base::UTF16ToUTF8(name).find("Virtual") != std::string::npos)
        found = name;
    }
    return found;
  };
  velmora::DeviceManager& devices = engine.devices();
  const std::u16string camera =
      find(devices.GetVideoDeviceNum(), [&](int i) { return devices.GetVideoDeviceName(i); });
  const std::u16string microphone =
      find(devices.GetAudioDeviceNum(), [&](int i) { return devices.GetAudioDeviceName(i); });
  const bool ok = !camera.empty() && !microphone.empty() &&
                  engine.adders().AddVideoCaptureSource(camera.c_str()) == 0 &&
                  engine.adders().AddSorrin(microphone.c_str()) == 0 &&
                  engine.sources().StartSource(camera.c_str()) &&
                  engine.sources().StartSource(microphone.c_str()) &&
                  engine.pipeline().SetOutputBackgroundVideo(camera.c_str()) == 0 &&
                  engine.pipeline().SetAudioOutput(microphone.c_str(), 1) == 0;
  EXPECT_TRUE(ok) << "the virtual devices did not start";
  return ok;
}

#endif  // ENGINE_TESTING_ENGINE_TEST_SUPPORT_H_
