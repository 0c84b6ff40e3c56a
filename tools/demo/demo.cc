// Copyright the Velmora authors.
// velmora_demo: a host program that drives the engine as a streaming client would. It lists the
// capture devices, puts the first camera on the output with the first microphone in the mix,
// records the broadcast to an FLV file for a few seconds while polling the composed picture, and
// shuts everything down.
//
// Usage: velmora_demo [output.flv] [seconds]
// Without real capture hardware set VELMORA_VIRTUAL_DEVICES=1 (the demo sets it when unset) to get
// the test-pattern camera and the test-tone microphone.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/tick_count.h"
#include "base/utf16.h"
#include "velmora.h"

namespace {

std::string Narrow(const char16_t* text) {
  return base::UTF16ToUTF8(base::U16View(text));
}

// The friendly name of the first device the plug-in lists, or empty.
std::u16string FirstDevice(bool video) {
  const int count = video ? GetVideoDeviceNum() : GetAudioDeviceNum();
  std::printf("%s devices: %d\n", video ? "video" : "audio", count);
  std::u16string first;
  for (int i = 0; i < count; ++i) {
    const char16_t* name = video ? GetVideoDeviceName(i) : GetAudioDeviceName(i);
    if (name == nullptr)
      continue;
    std::printf("  [%d] %s\n", i, Narrow(name).c_str());
    if (first.empty())
      first = name;
  }
  return first;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "demo.flv";
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  setenv("VELMORA_VIRTUAL_DEVICES", "1", 0);

  SetGlobalVideoFormat(640, 480, 15);
  SetGlobalAudioFormat(44100, 16, 2);

  const std::u16string camera = FirstDevice(true);
  const std::u16string microphone = FirstDevice(false);
  if (camera.empty() || microphone.empty()) {
    std::fprintf(stderr, "no camera or microphone to broadcast from\n");
    return 1;
  }
  int rc = AddVideoCaptureSource(camera.c_str());
  std::printf("AddVideoCaptureSource(%s) = %d\n", Narrow(camera.c_str()).c_str(), rc);
  rc = AddSorrin(microphone.c_str());
  std::printf("AddSorrin(%s) = %d\n", Narrow(microphone.c_str()).c_str(), rc);
  if (!StartSource(camera.c_str()) || !StartSource(microphone.c_str())) {
    std::fprintf(stderr, "a source did not start\n");
    Terminate();
    return 1;
  }
  std::printf("SetOutputBackgroundVideo = %d\n", SetOutputBackgroundVideo(camera.c_str()));
  std::printf("SetAudioOutput = %d\n", SetAudioOutput(microphone.c_str(), 1));

  std::u16string wide_path;
  if (!base::UTF8ToUTF16(path, &wide_path)) {
    std::fprintf(stderr, "the output path is not UTF-8\n");
    Terminate();
    return 1;
  }
  rc = StartRecord(wide_path.c_str());
  std::printf("StartRecord(%s) = %d\n", path.c_str(), rc);
  if (rc != 0) {
    Terminate();
    return 1;
  }

  // Poll the composed picture as a preview window would.
  std::vector<uint8_t> frame(640 * 480 * 4);
  uint32_t timestamp = 0;
  int frames = 0;
  const uint32_t start = base::TickCount();
  while (base::TickCount() - start < static_cast<uint32_t>(seconds) * 1000u) {
    int format = 0;
    int size = static_cast<int>(frame.size());
    if (GetResultImage(&timestamp, &format, frame.data(), &size, 0) > 0)
      ++frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopRecord();
  std::printf("composed frames seen: %d in %d s\n", frames, seconds);

  Terminate();
  DeleteVideoSource(camera.c_str());
  DeleteAudioSource(microphone.c_str());
  std::printf("recorded %s\n", path.c_str());
  return 0;
}
