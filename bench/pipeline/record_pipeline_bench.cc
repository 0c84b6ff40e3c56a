// Copyright the Velmora authors.
// CPU milliseconds per frame and peak memory of the record pipeline (bottom-up BGR24 pictures ->
// flip and I420 -> x264 -> AAC-LC 32 kbit/s -> FLV file), next to the ffmpeg command line doing
// the same conversion and encode with the same x264 settings, and x264 alone on the I420 of that
// BGR round trip (the floor), at 480x360@15, 1280x720@30 and 1920x1080@30, CRF 20 (recording) and
// ABR (publishing). All three run as whole processes (start-up included: this program runs
// itself with --ours for its side) on the same generated input in the same run; the ratios are
// what to compare across machines.
//
// The pictures and sound blocks come from the input files into rings like the compositor's and
// the mixer's, which the encoders read as they read those, as fast as the encoders take them. Each
// process runs kRuns times, the three interleaved; the medians are printed (the machines are shared
// and a single run can be off by a tenth).
//
// Run by hand: build/out/record_pipeline_bench [work folder]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/frame_ring.h"
#include "bench/pipeline/whole_process.h"
#include "engine/encode/audio_encode_thread.h"
#include "engine/encode/encoder_loop.h"
#include "engine/encode/video_encode_thread.h"
#include "engine/output/flv_write_thread.h"
#include "engine/output/output_chain.h"

extern char** environ;

using bench::LoadAverage;
using bench::RunProcess;
using bench::Shell;
using bench::Timed;
using bench::X264Options;
using bench::XParams;

namespace {

constexpr int kFrames = 300;
constexpr int kRuns = 5;

struct Config {
  int width, height, rate, abr_kbps;
};

// Writes the items of one file into a ring in order, each stamped as if produced at its own time,
// as fast as the encoder takes them: never more than |ahead| items ahead of it, so none is
// overwritten unread. Each item is read with pread straight into the ring's next slot, as the x264
// program reads its input and as the compositor composes into its ring.
class FileFeeder {
 public:
  FileFeeder(const std::string& path, int item_bytes, int format, double item_ms, int ahead)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)),
        item_bytes_(item_bytes),
        format_(format),
        item_ms_(item_ms),
        ahead_(ahead) {
    struct stat info {};
    if (fd_ >= 0 && fstat(fd_, &info) == 0)
      count_ = static_cast<int>(info.st_size / item_bytes_);
  }
  ~FileFeeder() {
    Stop();
    if (fd_ >= 0)
      close(fd_);
  }
  FileFeeder(const FileFeeder&) = delete;
  FileFeeder& operator=(const FileFeeder&) = delete;

  CFrameRing& ring() { return ring_; }
  int count() const { return count_; }

  // Feeds |ring()| on a thread of its own, pacing itself by |reader|'s progress.
  void Start(const CEncoderLoop* reader) {
    thread_ = std::thread([this, reader] {
      for (int index = 0; index < count_ && !stop_.load(); ++index) {
        while (index - reader->items_taken() >= ahead_ && !stop_.load())
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        uint8_t* slot = ring_.BeginWrite(item_bytes_);
        if (slot == nullptr || pread(fd_, slot, static_cast<size_t>(item_bytes_),
                                     static_cast<off_t>(index) * item_bytes_) != item_bytes_) {
          ring_.AbortWrite();
          return;
        }
        ring_.CommitWrite(1000 + static_cast<uint32_t>(index * item_ms_), format_, item_bytes_);
      }
    });
  }
  // Ends the feeding (before the reader goes away).
  void Stop() {
    stop_.store(true);
    if (thread_.joinable())
      thread_.join();
  }

 private:
  const int fd_;
  const int item_bytes_;
  const int format_;
  const double item_ms_;
  const int ahead_;
  int count_ = 0;
  CFrameRing ring_{kRingSlots, 0};
  std::atomic<bool> stop_{false};
  std::thread thread_;

  static constexpr int kRingSlots = 15;
};

// This process's side: the record pipeline over the files in |folder|. False when it failed.
bool RunOurs(const Config& c, int abr_kbps, const std::string& folder, const std::string& flv) {
  const int picture_bytes = c.width * c.height * 3;
  FileFeeder pictures(folder + "/bgr_bu.raw", picture_bytes, 24, 1000.0 / c.rate, 8);
  FileFeeder sound(folder + "/sine.s16le", 4096, 0, 1024 * 1000.0 / 44100, 8);
  if (pictures.count() < kFrames) {
    std::fprintf(stderr, "%s holds %d pictures, not %d\n", (folder + "/bgr_bu.raw").c_str(),
                 pictures.count(), kFrames);
    return false;
  }

  auto writer = std::make_unique<CFlvWriteThread>();
  if (!writer->OpenFile(flv)) {
    std::fprintf(stderr, "cannot write %s\n", flv.c_str());
    return false;
  }
  CFlvWriteThread* recorder = writer.get();
  COutputChain chain(COutputChain::Kind::kRecording, std::move(writer));
  OutputFormat format;
  format.video.output_width = format.video.encode_width = c.width;
  format.video.output_height = format.video.encode_height = c.height;
  format.video.frame_rate = c.rate;
  format.video.bitrate_kbps = abr_kbps;
  format.video.average_bitrate = abr_kbps > 0;
  // The items carry made-up times: no age limit.
  if (chain.CreateEncoders(&pictures.ring(), &sound.ring(), format, /*max_age_ms=*/0) !=
      COutputChain::kOk) {
    std::fprintf(stderr, "the encoders did not open\n");
    return false;
  }
  chain.Start();
  pictures.Start(chain.video_encoder());
  sound.Start(chain.audio_encoder());
  // Until every picture and block was taken and the recorder's queues ran dry (bounded).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < deadline &&
         (chain.video_encoder()->items_taken() < pictures.count() ||
          chain.audio_encoder()->items_taken() < sound.count() || recorder->VideoQueueDepth() > 0 ||
          recorder->AudioQueueDepth() > 0))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int64_t encoded = chain.video_encoder()->items_taken();
  pictures.Stop();
  sound.Stop();
  chain.Stop();
  if (encoded != pictures.count()) {
    std::fprintf(stderr, "only %lld of %d pictures were encoded\n", static_cast<long long>(encoded),
                 pictures.count());
    return false;
  }
  return true;
}

// The run of median CPU time (its peak memory goes with it); not ok when any run failed.
Timed Median(std::vector<Timed> runs) {
  for (const Timed& run : runs) {
    if (!run.ok || run.cpu_s <= 0)
      return Timed{};
  }
  std::sort(runs.begin(), runs.end(),
            [](const Timed& a, const Timed& b) { return a.cpu_s < b.cpu_s; });
  return runs[runs.size() / 2];
}

std::string Cell(const Timed& timed) {
  char text[40];
  std::snprintf(text, sizeof(text), "%.2f/%ldM", timed.cpu_s * 1000 / kFrames,
                timed.peak_kb / 1024);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--ours") == 0) {
    const Config c{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), 0};
    const std::string folder = argv[6];
    return RunOurs(c, std::atoi(argv[5]), folder, folder + "/ours.flv") ? 0 : 1;
  }
  char exe[4096];
  const ssize_t exe_length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (exe_length <= 0)
    return 1;
  exe[exe_length] = '\0';
  std::string folder = argc > 1 ? argv[1] : "/tmp/velmora_record_bench_" + std::to_string(getpid());
  mkdir(folder.c_str(), 0700);
  const Config configs[] = {{480, 360, 15, 880}, {1280, 720, 30, 2500}, {1920, 1080, 30, 4500}};
  std::printf(
      "CPU milliseconds per frame / peak memory of whole processes, %d frames, median of %d\n",
      kFrames, kRuns);
  std::printf("%-30s %12s %12s %12s %9s %9s  %s\n", "pipeline", "ours", "yardstick", "x264",
              "ours/yard", "ours/x264", "load after");
  std::printf("load before: %s\n", LoadAverage().c_str());
  for (const Config& c : configs) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string rate = std::to_string(c.rate);
    const double seconds = static_cast<double>(kFrames) / c.rate;
    const std::string in = "cd '" + folder + "' && ";
    // Inputs, as the yardstick makes them: a moving, noisy picture, bottom-up BGR24, and PCM.
    const std::string make =
        in + "ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=" + size + ":rate=" + rate +
        " -vf noise=alls=12:allf=t+u -frames:v " + std::to_string(kFrames) +
        " -pix_fmt yuv420p -f rawvideo orig.yuv && ffmpeg -nostdin -y -v error -f rawvideo "
        "-pix_fmt yuv420p -s " +
        size + " -r " + rate +
        " -i orig.yuv -vf vflip -pix_fmt bgr24 -f rawvideo bgr_bu.raw && ffmpeg -nostdin -y -v "
        "error -f lavfi -i sine=frequency=440:beep_factor=4:sample_rate=44100:duration=" +
        std::to_string(seconds) +
        " -ac 2 -f s16le sine.s16le && ffmpeg -nostdin -y -v error -f rawvideo -pix_fmt bgr24 "
        "-s " +
        size + " -r " + rate +
        " -i bgr_bu.raw -vf vflip,scale=flags=fast_bilinear,format=yuv420p -f rawvideo rt.yuv";
    if (!Shell(make).ok) {
      std::fprintf(stderr, "could not make the inputs in %s\n", folder.c_str());
      return 1;
    }
    for (int abr_kbps : {0, c.abr_kbps}) {
      const std::string yardstick =
          in + "ffmpeg -nostdin -y -v error -f rawvideo -pix_fmt bgr24 -s " + size + " -r " + rate +
          " -i bgr_bu.raw -f s16le -ar 44100 -ac 2 -i sine.s16le -map 0:v -map 1:a "
          "-vf vflip,scale=flags=fast_bilinear,format=yuv420p -c:v libx264 -preset veryfast "
          "-tune zerolatency -profile:v main -x264-params \"" +
          XParams(abr_kbps) + "\" -c:a aac -b:a 32k -f flv yardstick.flv";
      const std::string x264 = in + "x264 --quiet --no-progress " + X264Options(abr_kbps) +
                               " --demuxer raw --input-csp i420 --input-res " + size + " --fps " +
                               rate + " --muxer raw -o /dev/null rt.yuv";
      const std::vector<std::string> ours_args = {exe,
                                                  "--ours",
                                                  std::to_string(c.width),
                                                  std::to_string(c.height),
                                                  rate,
                                                  std::to_string(abr_kbps),
                                                  folder};
      std::vector<Timed> their_runs, floor_runs, our_runs;
      for (int run = 0; run < kRuns; ++run) {
        their_runs.push_back(Shell(yardstick));
        floor_runs.push_back(Shell(x264));
        our_runs.push_back(RunProcess(ours_args));
      }
      const Timed theirs = Median(their_runs);
      const Timed floor = Median(floor_runs);
      const Timed ours = Median(our_runs);
      if (!theirs.ok || !ours.ok || !floor.ok || theirs.cpu_s <= 0 || ours.cpu_s <= 0 ||
          floor.cpu_s <= 0) {
        std::fprintf(stderr, "a run failed at %s (ours %.2f s, ffmpeg %.2f s, x264 %.2f s)\n",
                     size.c_str(), ours.cpu_s, theirs.cpu_s, floor.cpu_s);
        return 1;
      }
      const std::string mode =
          abr_kbps > 0 ? "publish ABR " + std::to_string(abr_kbps) + "k" : "record CRF 20";
      std::printf("%-30s %12s %12s %12s %9.2f %9.2f  %s\n",
                  (size + "@" + rate + " " + mode).c_str(), Cell(ours).c_str(),
                  Cell(theirs).c_str(), Cell(floor).c_str(), ours.cpu_s / theirs.cpu_s,
                  ours.cpu_s / floor.cpu_s, LoadAverage().c_str());
      std::fflush(stdout);
    }
  }
  std::printf("yardstick: %s\n",
              "ffmpeg bgr24 -> vflip,scale=fast_bilinear,yuv420p -> libx264 "
              "veryfast/zerolatency/main + aac 32k -> flv; x264: the x264 program on the I420 of "
              "that BGR round trip, video only");
  return 0;
}
