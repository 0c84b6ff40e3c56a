// Copyright the Velmora authors.
// CPU cost per delivered picture of Tavlin.so playing a 1280x720 H.264 file at 25 pictures per
// second (with AAC sound), as process CPU time over the pictures a reader pulled the way the
// compositor does. The cost covers demuxing, H.264 decoding, the conversion to BGR, turning the
// rows bottom-up, storing, the reader's copy out, and the sound's decoding and resampling
// (pulled as well, as the mixer would). The file is made by ffmpeg first.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/picture/tests/picture_test_support.h"

namespace {

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

}  // namespace

int main() {
  const double seconds = 8.0;
  const std::string film = picture_test::MakeWithFfmpeg(
      "bench_720p.mp4",
      "-f lavfi -i testsrc2=s=1280x720:r=25:d=12 -f lavfi -i sine=frequency=440:duration=12 "
      "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2");
  capture_test::Plugin tavlin;
  if (film.empty() || !tavlin.Load("Tavlin.so")) {
    std::printf("media file: cannot set up\n");
    return 1;
  }
  const std::u16string file = base::UTF8ToUTF16(film);
  const char16_t* items[] = {file.c_str()};
  const VelmoraFileList list = {items, 1};
  void* inst = tavlin.CreateInstance(&list);
  if (inst == nullptr || !tavlin.Start(inst)) {
    std::printf("media file: does not play\n");
    return 1;
  }
  std::vector<uint8_t> buffer(1280 * 720 * 4);
  std::vector<uint8_t> sound(8192);
  uint32_t timestamp = 0;
  picture_test::Pulled first;
  if (!picture_test::PullNext(tavlin, inst, &timestamp, &first)) {
    std::printf("media file: no picture\n");
    return 1;
  }
  const double cpu0 = CpuSeconds();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int pictures = 0;
  int blocks = 0;
  while (std::chrono::steady_clock::now() < end) {
    uint8_t* data = buffer.data();
    int32_t size = static_cast<int32_t>(buffer.size());
    int32_t bits = 0;
    bool got = false;
    if (tavlin.GetOneImage(inst, &timestamp, &bits, &data, &size, 0)) {
      ++pictures;
      got = true;
    }
    uint8_t* pcm = sound.data();
    int32_t pcm_size = static_cast<int32_t>(sound.size());
    uint32_t sound_time = 0;
    if (tavlin.GetAudioBuffer(inst, &sound_time, &pcm, &pcm_size, 0)) {
      ++blocks;
      got = true;
    }
    if (!got)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double cpu = CpuSeconds() - cpu0;
  std::printf(
      "%-44s %5d pictures, %d sound blocks in %.1f s, %.3f ms CPU per picture (%.1f%% of one "
      "core)\n",
      "Tavlin 1280x720 H.264 + AAC file, 25/s", pictures, blocks, seconds,
      pictures > 0 ? cpu * 1000.0 / pictures : 0.0, cpu * 100.0 / seconds);
  tavlin.Stop(inst);
  tavlin.Destroy(inst);
  return 0;
}
