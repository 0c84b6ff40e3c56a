// Copyright the Velmora authors.
// CPU cost of the capture plug-ins.
//
// 1. The plug-in's own work per item, measured on synthetic input: the camera callback turning a
//    1280x720 BGR picture bottom-up and storing it in the ring, plus the engine's pull copying it
//    out; the audio callback queueing a 1024-frame stereo block, plus the pull.
// 2. The whole capture path as the engine runs it, measured as process CPU time per delivered
//    item while pulling: Kadrio.so with the virtual camera at 1280x720 (YUY2 from the test-pattern
//    source, converted to BGR, turned and stored) and Sorrin.so with the virtual microphone. This
//    includes drawing the test pattern and generating the tone, which a real device does not cost.

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/dynamic_library.h"
#include "base/tick_count.h"
#include "plugins/capture/audio_graph.h"
#include "plugins/capture/video_graph.h"
#include "plugins/common/gst_support.h"
#include "velmora_plugin.h"

namespace {

// This is CPU time of the whole process. Work on plug-in and GStreamer threads is counted along
// with the caller's.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// gst_sample_new takes its own references to the buffer and caps, so the local ones are dropped
// here. The caller owns the returned sample.
GstSample* BgrSample(int width, int height) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGR, width, height);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  gst_buffer_memset(buffer, 0, 0x5A, GST_VIDEO_INFO_SIZE(&info));
  GstCaps* caps = gst_video_info_to_caps(&info);
  GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
  gst_caps_unref(caps);
  gst_buffer_unref(buffer);
  return sample;
}

// The store and the pull of each picture are timed apart and summed over 300 rounds. Each pull
// empties the ring before the next store.
void CallbackCosts() {
  gst::EnsureGstInitialized();
  {
    capture::CameraPictureStore camera;
    GstSample* sample = BgrSample(1280, 720);
    std::vector<uint8_t> out(1280 * 720 * 3);
    const int n = 300;
    double store = 0, pull = 0;
    for (int i = 0; i < n; ++i) {
      double t0 = CpuSeconds();
      camera.SampleCB(sample);
      double t1 = CpuSeconds();
      uint32_t ts = 0;
      int size = static_cast<int>(out.size());
      camera.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0);
      double t2 = CpuSeconds();
      store += t1 - t0;
      pull += t2 - t1;
    }
    // The same sample is stored every round, so it is released only after the loop.
    gst_sample_unref(sample);
    std::printf(
        "camera callback, 1280x720 BGR: store %.3f ms/picture, engine pull %.3f ms/picture\n",
        store / n * 1e3, pull / n * 1e3);
  }
  {
    capture::AudioBlockStore audio;
    // 4096 bytes is 1024 frames × 2 channels × 2 bytes.
    std::vector<uint8_t> block(4096, 0x11), out(4096);
    const int n = 20000;
    // One span covers both the queue and the pull. The printed figure is their combined cost per
    // block over 20000 rounds.
    double t0 = CpuSeconds();
    for (int i = 0; i < n; ++i) {
      audio.BufferCB(block.data(), 4096);
      uint32_t ts = 0;
      int size = 4096;
      audio.blocks().TakeBuffer(base::TickCount(), &ts, out.data(), &size, 0);
    }
    double t1 = CpuSeconds();
    std::printf("audio callback, 1024 stereo frames: queue + pull %.2f us/block\n",
                (t1 - t0) / n * 1e6);
  }
}

// The function pointers point into |lib| and stay usable only while it is held.
struct Loaded {
  std::unique_ptr<base::DynamicLibrary> lib;
  CreateInstanceFn create;
  DestroyFn destroy;
  StartFn start;
  StopFn stop;
};

// Exits the process when the library cannot be opened.
Loaded Load(const char* file) {
  Loaded l;
  l.lib = base::DynamicLibrary::Open(file, base::DynamicLibrary::Search::kOwnFolders);
  if (!l.lib) {
    std::fprintf(stderr, "cannot load %s\n", file);
    std::exit(1);
  }
  l.create = l.lib->Function<CreateInstanceFn>("CreateInstance");
  l.destroy = l.lib->Function<DestroyFn>("Destroy");
  l.start = l.lib->Function<StartFn>("Start");
  l.stop = l.lib->Function<StopFn>("Stop");
  return l;
}

void EndToEnd(double seconds) {
  // This is set before either library is loaded, so both plug-ins see the virtual devices.
  setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
  {
    Loaded kadrio = Load("Kadrio.so");
    auto set_device = kadrio.lib->Function<SetVideoDeviceFn>("SetVideoDevice");
    auto set_format = kadrio.lib->Function<SetVideoFormatFn>("SetVideoFormat");
    auto pull = kadrio.lib->Function<GetOneImageFn>("GetOneImage");
    void* inst = kadrio.create(nullptr);
    const char16_t id[] = u"velmora-virtual:test-pattern-camera";
    // The length is in UTF-16 units without the terminator: sizeof(id) / 2 - 1.
    VelmoraDeviceId device{id, static_cast<int32_t>(sizeof(id) / 2 - 1)};
    set_device(inst, &device);
    set_format(inst, 1280, 720, 30);
    kadrio.start(inst);
    std::vector<uint8_t> buffer(1280 * 720 * 3);
    uint32_t ts = 0;
    int frames = 0;
    // The CPU baseline is read after this pause, so device start-up is left out of the per-picture
    // cost.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settle
    const double cpu0 = CpuSeconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      uint8_t* data = buffer.data();
      // |data| and |size| are reset before every pull, so each call starts with the whole buffer.
      int32_t size = static_cast<int32_t>(buffer.size()), bits = 0;
      // On a miss the loop naps 5 ms rather than spinning. Spinning would add polling CPU to the
      // process figure being measured.
      if (pull(inst, &ts, &bits, &data, &size, 0))
        ++frames;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double cpu = CpuSeconds() - cpu0;
    kadrio.stop(inst);
    kadrio.destroy(inst);
    // With no pictures delivered, 0 is printed instead of dividing by zero.
    std::printf(
        "Kadrio.so end to end, virtual camera 1280x720 YUY2 at 30 fps: %d pictures in "
        "%.1f s, %.2f ms CPU per delivered picture\n",
        frames, seconds, frames ? cpu / frames * 1e3 : 0.0);
  }
  {
    Loaded sorrin = Load("Sorrin.so");
    auto set_device = sorrin.lib->Function<SetAudioDeviceFn>("SetAudioDevice");
    auto set_format = sorrin.lib->Function<SetAudioFormatFn>("SetAudioFormat");
    auto pull = sorrin.lib->Function<GetAudioBufferFn>("GetAudioBuffer");
    void* inst = sorrin.create(nullptr);
    const char16_t id[] = u"velmora-virtual:test-tone-microphone";
    VelmoraDeviceId device{id, static_cast<int32_t>(sizeof(id) / 2 - 1)};
    set_device(inst, &device);
    // 44100 Hz, 16-bit, stereo; the 8192-byte buffer is the room offered to each pull.
    set_format(inst, 44100, 16, 2);
    sorrin.start(inst);
    std::vector<uint8_t> buffer(8192);
    int blocks = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu0 = CpuSeconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      uint8_t* data = buffer.data();
      int32_t size = static_cast<int32_t>(buffer.size());
      uint32_t ts = 0;
      if (pull(inst, &ts, &data, &size, 0))
        ++blocks;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double cpu = CpuSeconds() - cpu0;
    sorrin.stop(inst);
    sorrin.destroy(inst);
    std::printf(
        "Sorrin.so end to end, virtual microphone 44100 Hz stereo: %d blocks in %.1f s, "
        "%.1f us CPU per delivered block\n",
        blocks, seconds, blocks ? cpu / blocks * 1e6 : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // std::atof yields 0 for text that is not a number. That 0, like a negative value, falls back to
  // 5 seconds below.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  CallbackCosts();
  EndToEnd(seconds > 0 ? seconds : 5.0);
  return 0;
}
