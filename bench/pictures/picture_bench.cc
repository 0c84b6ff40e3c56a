// Copyright the Velmora authors.
// CPU cost per delivered picture of the picture plug-ins, as process CPU time over the pictures
// the plug-in delivered while a reader pulls them the way the compositor does:
//  - Quilla.so showing a 1920x1080 PNG at 25 pictures per second (the delivery is one copy of the
//    decoded picture into the ring; the pull is the reader's copy out);
//  - Plexor.so capturing a 1920x1080 private Xvfb screen at 25 pictures per second (ximagesrc
//    grabbing through XShm, conversion to BGR, turning the rows bottom-up, storing, pulling).

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/picture/tests/picture_test_support.h"
#include "plugins/screen/tests/xvfb_server.h"

namespace {

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Pulls from |inst| for |seconds| and prints the CPU time per picture pulled.
void Measure(const char* what, const capture_test::Plugin& plugin, void* inst, double seconds) {
  std::vector<uint8_t> buffer(1920 * 1080 * 4);
  uint32_t timestamp = 0;
  // Let the source settle first (pipeline start, first decode).
  picture_test::Pulled first;
  if (!picture_test::PullNext(plugin, inst, &timestamp, &first)) {
    std::printf("%s: no picture\n", what);
    return;
  }
  const double cpu0 = CpuSeconds();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int pictures = 0;
  while (std::chrono::steady_clock::now() < end) {
    uint8_t* data = buffer.data();
    int32_t size = static_cast<int32_t>(buffer.size());
    int32_t bits = 0;
    if (plugin.GetOneImage(inst, &timestamp, &bits, &data, &size, 0))
      ++pictures;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double cpu = CpuSeconds() - cpu0;
  std::printf("%-44s %5d pictures in %.1f s, %.3f ms CPU per picture (%.1f%% of one core)\n", what,
              pictures, seconds, pictures > 0 ? cpu * 1000.0 / pictures : 0.0,
              cpu * 100.0 / seconds);
}

}  // namespace

int main() {
  const double seconds = 5.0;
  {
    capture_test::Plugin quilla;
    const std::string png =
        picture_test::MakeWithFfmpeg("still.png", "-f lavfi -i testsrc2=s=1920x1080 -frames:v 1");
    if (png.empty() || !quilla.Load("Quilla.so")) {
      std::printf("still image: cannot set up\n");
    } else {
      const std::u16string file = base::UTF8ToUTF16(png);
      const char16_t* items[] = {file.c_str()};
      const VelmoraFileList list = {items, 1};
      void* inst = quilla.CreateInstance(&list);
      quilla.SetVideoFormat(inst, 1920, 1080, 25);
      quilla.Start(inst);
      Measure("Quilla 1920x1080 still image, 25/s", quilla, inst, seconds);
      quilla.Stop(inst);
      quilla.Destroy(inst);
    }
  }
  {
    screen_test::XvfbServer server;
    capture_test::Plugin plexor;
    if (!server.Start(1920, 1080) || !plexor.Load("Plexor.so")) {
      std::printf("screen: cannot set up\n");
      return 0;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    server.PaintRoot("#3366cc");
    const VelmoraFileList empty = {nullptr, 0};
    void* inst = plexor.CreateInstance(&empty);
    plexor.SetVideoFormat(inst, 1920, 1080, 25);
    plexor.SetScreenCoordinate(inst, 0, 0, 0, 0, 0);
    if (inst == nullptr || !plexor.Start(inst)) {
      std::printf("screen: does not start\n");
      return 0;
    }
    Measure("Plexor 1920x1080 screen capture, 25/s", plexor, inst, seconds);
    plexor.Stop(inst);
    plexor.Destroy(inst);
  }
  return 0;
}
