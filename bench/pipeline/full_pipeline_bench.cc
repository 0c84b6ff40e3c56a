// Copyright the Velmora authors.
// The whole pipeline as a host runs it, as a whole process: the virtual camera and microphone
// (capture plug-ins) -> composition with a picture-in-picture image and the overlays (logo,
// subtitle, date) -> mixing -> two encodes -> an FLV recording (CRF 20) and an RTMP publication
// (ABR) to an nginx server started on 127.0.0.1, at 480x360@15, 1280x720@30 and 1920x1080@30,
// until the recording holds a fixed number of pictures.
//
// Printed per size, all measured in the same run:
//   ours       CPU milliseconds per recorded picture and peak memory of the whole process
//              (start-up included), with the latency from a picture's capture to its FLV tag
//              written and to its RTMP message sent (median and 99th percentile);
//   yardstick  the FFmpeg command line of the benchmark's yardstick on the same pictures (those
//              ours composed, decoded back from its recording, so that every encoder has the same
//              content to compress), run twice (ABR as the publication, CRF 20 as the recording)
//              since ours encodes twice;
//   x264       x264 alone on the I420 the yardstick's BGR round trip produces, also ABR + CRF:
//              the floor;
// and the two ratios ours / yardstick and ours / x264.
//
// Run by hand: build/out/full_pipeline_bench [pictures, default 300] [work folder]
// The program runs itself as the engine process (--engine ...) so that its start-up is timed.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/tick_count.h"
#include "base/utf16.h"
#include "bench/pipeline/whole_process.h"
#include "engine/compose/video_process_thread.h"
#include "engine/control/engine.h"
#include "engine/mix/audio_process_thread.h"
#include "engine/output/flv_write_thread.h"
#include "engine/output/output_chain.h"
#include "engine/output/rtmp_process_thread.h"
#include "tests/rtmp/nginx_server.h"
#include "velmora.h"

extern char** environ;

using bench::LoadAverage;
using bench::RunProcess;
using bench::Shell;
using bench::Timed;
using bench::X264Options;
using bench::XParams;

namespace {

struct Config {
  int width, height, rate, abr_kbps;
};

// Latency samples: capture time (the packet's timestamp) to the moment a send returned.
class LatencyLog {
 public:
  void Add(uint32_t timestamp_ms) {
    const uint32_t now = base::TickCount();
    std::lock_guard<std::mutex> hold(lock_);
    samples_.push_back(now - timestamp_ms);
  }
  std::vector<uint32_t> Samples() {
    std::lock_guard<std::mutex> hold(lock_);
    return samples_;
  }

 private:
  std::mutex lock_;  // guards samples_
  std::vector<uint32_t> samples_;
};

class TimedRecorder : public CFlvWriteThread {
 public:
  LatencyLog log;

 protected:
  int SendVideo(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame) override {
    const int result = CFlvWriteThread::SendVideo(packet, timestamp_ms, key_frame);
    if (result == 1)
      log.Add(timestamp_ms);
    return result;
  }
};

class TimedPublisher : public CRtmpProcessThread {
 public:
  LatencyLog log;

 protected:
  int SendVideo(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame) override {
    const int result = CRtmpProcessThread::SendVideo(packet, timestamp_ms, key_frame);
    if (result == 1)
      log.Add(timestamp_ms);
    return result;
  }
};

uint32_t Percentile(std::vector<uint32_t> values, double fraction) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

std::u16string FindVirtual(velmora::Engine& engine, bool video) {
  const int count =
      video ? engine.devices().GetVideoDeviceNum() : engine.devices().GetAudioDeviceNum();
  for (int i = 0; i < count; ++i) {
    const char16_t* name =
        video ? engine.devices().GetVideoDeviceName(i) : engine.devices().GetAudioDeviceName(i);
    if (name && base::UTF16ToUTF8(name).find("Virtual") != std::string::npos)
      return name;
  }
  return {};
}

// The recording as StartRecord makes it, with a recorder that notes when each tag is written.
TimedRecorder* StartTimedRecord(velmora::Engine& engine, const std::string& path) {
  auto owned = std::make_unique<TimedRecorder>();
  TimedRecorder* recorder = owned.get();
  if (engine.outputs().StartRecordWith(path, std::move(owned)) != VELMORA_RECORD_OK)
    return nullptr;
  return recorder;
}

// The engine process: runs the pipeline until the recording holds |pictures| pictures, then
// prints "<pictures recorded> <record median> <record p99> <publish median> <publish p99>".
int RunEngine(const Config& c, int pictures, const std::string& folder, const std::string& url) {
  setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
  velmora::Engine engine;
  engine.SetGlobalVideoFormat(c.width, c.height, c.rate);
  engine.SetGlobalAudioFormat(44100, 16, 2);
  engine.formats().video_bitrate_kbps = c.abr_kbps;
  const std::u16string camera = FindVirtual(engine, true), microphone = FindVirtual(engine, false);
  if (camera.empty() || microphone.empty()) {
    std::fprintf(stderr, "no virtual camera or microphone (are the capture plug-ins built?)\n");
    return 1;
  }
  const std::u16string pip = u"pip";
  const std::u16string pip_file = base::UTF8ToUTF16(folder + "/pip.png");
  if (engine.adders().AddVideoCaptureSource(camera.c_str()) != 0 ||
      engine.adders().AddSorrin(microphone.c_str()) != 0 ||
      engine.adders().AddVideoImageSource(pip.c_str(), pip_file.c_str()) != 0) {
    std::fprintf(stderr, "a source could not be added\n");
    return 1;
  }
  // The virtual camera's sizes are 640x480, 1280x720 and 1920x1080; 480x360 is scaled from 640x480.
  const bool listed = c.width >= 1280;
  engine.sources().SetVideoFormat(camera.c_str(), listed ? c.width : 640, listed ? c.height : 480,
                                  c.rate);
  if (!engine.sources().StartSource(camera.c_str()) ||
      !engine.sources().StartSource(microphone.c_str()) ||
      !engine.sources().StartSource(pip.c_str())) {
    std::fprintf(stderr, "a source did not start\n");
    return 1;
  }
  engine.pipeline().SetOutputBackgroundVideo(camera.c_str());
  engine.pipeline().SetOutputPipVideo(pip.c_str());
  engine.pipeline().SetAudioOutput(microphone.c_str(), 1);
  engine.pipeline().SetLogoImageVisible(true);
  engine.pipeline().SetSubtitleText(u"Whole pipeline benchmark: subtitle on the live picture");
  engine.pipeline().SetSubtitleVisible(true);

  // The publication as StartPublish makes it, over a publisher that notes each message sent.
  auto owned = std::make_unique<TimedPublisher>();
  TimedPublisher* publisher = owned.get();
  engine.outputs().UsePublisher(std::move(owned));
  const std::u16string wide_url = base::UTF8ToUTF16(url);
  engine.outputs().SetRtmpPublishUrl(wide_url.c_str(), nullptr, nullptr);
  if (engine.outputs().StartPublish() != VELMORA_PUBLISH_OK) {
    std::fprintf(stderr, "publishing did not start\n");
    return 1;
  }
  TimedRecorder* recorder = StartTimedRecord(engine, folder + "/ours.flv");
  if (!recorder) {
    std::fprintf(stderr, "recording did not start\n");
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(20 + 3 * pictures / std::max(c.rate, 1));
  while (recorder->log.Samples().size() < static_cast<size_t>(pictures) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<uint32_t> published = publisher->log.Samples();
  engine.outputs().StopPublish();
  std::vector<uint32_t> recorded = recorder->log.Samples();
  engine.outputs().StopRecord();
  engine.Terminate();
  engine.adders().DeleteVideoSource(camera.c_str());
  engine.adders().DeleteVideoSource(pip.c_str());
  engine.adders().DeleteAudioSource(microphone.c_str());
  // The first second holds start-up (encoders opening, the connection).
  auto steady = [&](std::vector<uint32_t> samples) {
    const size_t skip = std::min(samples.size(), static_cast<size_t>(c.rate));
    return std::vector<uint32_t>(samples.begin() + static_cast<std::ptrdiff_t>(skip),
                                 samples.end());
  };
  const std::vector<uint32_t> rec = steady(recorded), pub = steady(published);
  std::printf("%zu %u %u %u %u\n", recorded.size(), Percentile(rec, 0.5), Percentile(rec, 0.99),
              Percentile(pub, 0.5), Percentile(pub, 0.99));
  return recorded.size() >= static_cast<size_t>(pictures) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::strcmp(argv[1], "--engine") == 0) {
    const Config c{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])};
    return RunEngine(c, std::atoi(argv[6]), argv[7],
                     std::getenv("BENCH_RTMP_URL") ? std::getenv("BENCH_RTMP_URL") : "");
  }
  const int pictures = argc > 1 ? std::max(30, std::atoi(argv[1])) : 300;
  const std::string folder =
      argc > 2 ? argv[2] : "/tmp/velmora_full_bench_" + std::to_string(getpid());
  mkdir(folder.c_str(), 0700);
  if (!NginxServer::Available()) {
    std::fprintf(stderr, "nginx with the RTMP module is not installed\n");
    return 1;
  }
  NginxServer nginx;
  if (!nginx.Start()) {
    std::fprintf(stderr, "nginx did not start:\n%s\n", nginx.error_log().c_str());
    return 1;
  }
  setenv("BENCH_RTMP_URL", nginx.Url("bench").c_str(), 1);
  const std::string self = "/proc/self/exe";
  char exe[4096];
  const ssize_t exe_length = readlink(self.c_str(), exe, sizeof(exe) - 1);
  if (exe_length <= 0)
    return 1;
  exe[exe_length] = '\0';

  std::printf("whole pipeline, %d pictures: CPU ms per picture and peak MB of the whole process\n",
              pictures);
  std::printf("%-14s %13s %13s %13s %9s %9s %15s %15s  %s\n", "size", "ours", "yardstick", "x264",
              "ours/yard", "ours/x264", "to tag p50/p99", "to sent p50/p99", "load after");
  std::printf("load before: %s\n", LoadAverage().c_str());
  const Config configs[] = {{480, 360, 15, 880}, {1280, 720, 30, 2500}, {1920, 1080, 30, 4500}};
  const std::string in = "cd '" + folder + "' && ";
  for (const Config& c : configs) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string rate = std::to_string(c.rate);
    const double seconds = static_cast<double>(pictures) / c.rate;
    // The picture-in-picture, and the sound for the yardstick.
    const Timed made = Shell(in +
                             "ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=640x480 "
                             "-frames:v 1 pip.png && ffmpeg -nostdin -y -v error -f lavfi -i "
                             "sine=frequency=440:beep_factor=4:sample_rate=44100:duration=" +
                             std::to_string(seconds) + " -ac 2 -f s16le sine.s16le");
    if (!made.ok) {
      std::fprintf(stderr, "could not make the inputs in %s\n", folder.c_str());
      return 1;
    }
    const Timed ours =
        RunProcess({exe, "--engine", std::to_string(c.width), std::to_string(c.height), rate,
                    std::to_string(c.abr_kbps), std::to_string(pictures), folder});
    unsigned recorded = 0, rec50 = 0, rec99 = 0, pub50 = 0, pub99 = 0;
    if (!ours.ok ||
        std::sscanf(ours.out.c_str(), "%u %u %u %u %u", &recorded, &rec50, &rec99, &pub50,
                    &pub99) != 5 ||
        recorded == 0) {
      std::fprintf(stderr, "a run failed at %s (ours: %s)\n", size.c_str(), ours.out.c_str());
      return 1;
    }
    // The same pictures for the others: what ours composed, decoded back from its recording, as
    // bottom-up BGR24 (the compositor's layout) and as the I420 of the yardstick's round trip.
    const Timed same = Shell(
        in + "ffmpeg -nostdin -y -v error -i ours.flv -frames:v " + std::to_string(pictures) +
        " -vf vflip -pix_fmt bgr24 -f rawvideo bgr_bu.raw && ffmpeg -nostdin -y -v error -f "
        "rawvideo -pix_fmt bgr24 -s " +
        size + " -r " + rate +
        " -i bgr_bu.raw -vf vflip,scale=flags=fast_bilinear,format=yuv420p -f rawvideo rt.yuv");
    if (!same.ok) {
      std::fprintf(stderr, "could not decode our recording in %s\n", folder.c_str());
      return 1;
    }
    Timed yardstick, floor;
    yardstick.ok = floor.ok = true;
    for (int abr : {c.abr_kbps, 0}) {
      const Timed y = Shell(
          in + "ffmpeg -nostdin -y -v error -f rawvideo -pix_fmt bgr24 -s " + size + " -r " + rate +
          " -i bgr_bu.raw -f s16le -ar 44100 -ac 2 -i sine.s16le -map 0:v -map 1:a "
          "-vf vflip,scale=flags=fast_bilinear,format=yuv420p -c:v libx264 -preset veryfast "
          "-tune zerolatency -profile:v main -x264-params \"" +
          XParams(abr) + "\" -c:a aac -b:a 32k -f flv yardstick.flv");
      const Timed x = Shell(in + "x264 --quiet --no-progress " + X264Options(abr) +
                            " --demuxer raw --input-csp "
                            "i420 --input-res " +
                            size + " --fps " + rate + " --muxer raw -o /dev/null rt.yuv");
      yardstick.ok = yardstick.ok && y.ok;
      yardstick.cpu_s += y.cpu_s;
      yardstick.peak_kb = std::max(yardstick.peak_kb, y.peak_kb);
      floor.ok = floor.ok && x.ok;
      floor.cpu_s += x.cpu_s;
      floor.peak_kb = std::max(floor.peak_kb, x.peak_kb);
    }
    if (!yardstick.ok || !floor.ok) {
      std::fprintf(stderr, "the yardstick or x264 failed at %s\n", size.c_str());
      return 1;
    }
    auto cell = [](double ms, long kb) {
      char text[32];
      std::snprintf(text, sizeof(text), "%.2f/%ldM", ms, kb / 1024);
      return std::string(text);
    };
    const double ours_ms = ours.cpu_s * 1000 / recorded;
    const double yard_ms = yardstick.cpu_s * 1000 / pictures;
    const double floor_ms = floor.cpu_s * 1000 / pictures;
    char to_tag[32], to_sent[32];
    std::snprintf(to_tag, sizeof(to_tag), "%u/%u", rec50, rec99);
    std::snprintf(to_sent, sizeof(to_sent), "%u/%u", pub50, pub99);
    std::printf("%-14s %13s %13s %13s %9.2f %9.2f %15s %15s  %s\n", (size + "@" + rate).c_str(),
                cell(ours_ms, ours.peak_kb).c_str(), cell(yard_ms, yardstick.peak_kb).c_str(),
                cell(floor_ms, floor.peak_kb).c_str(), ours_ms / yard_ms, ours_ms / floor_ms,
                to_tag, to_sent, LoadAverage().c_str());
    std::fflush(stdout);
  }
  std::printf(
      "ours: virtual camera + microphone -> compose (PiP image, logo, subtitle, date) -> x264 CRF "
      "20 to FLV and x264 ABR to RTMP (nginx on 127.0.0.1), AAC 32k each\n"
      "yardstick: the ffmpeg command line (bgr24 -> vflip, fast bilinear I420 -> libx264 "
      "veryfast/zerolatency/main + aac 32k -> flv), ABR + CRF 20\n"
      "x264: the x264 program on the I420 of the yardstick's BGR round trip, ABR + CRF 20\n"
      "yardstick and x264 encode the pictures ours composed (decoded back from its recording)\n"
      "latency: capture -> FLV tag written / RTMP message sent, ms, after the first second\n");
  return 0;
}
