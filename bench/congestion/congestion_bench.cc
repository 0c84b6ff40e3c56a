// Copyright the Velmora authors.
// Congestion trace: what a publish does when its link slows down, then recovers. The engine
// publishes, through its exported functions only (as a host does), the virtual camera at
// 1280x720@30 and the virtual microphone (AAC 128 kbit/s) at a video bit rate of 2500 kbit/s
// into nginx running in a network namespace of its own (tests/support/net_rig.h). The link is
// free for the first 10 s, shaped to 1200 kbit/s for the next 20 s, then free again for 20 s.
//
// Printed, one line per second of the run (t = 0 when the publisher connected):
//   link       the shaping in force (kbit/s; "-" for a free link)
//   server     kbit/s the server received (its recording's growth)
//   behind     how far the server's copy lags (ms): time since the connection less the stream
//              time of the newest picture the server holds, less the least such lag of the run
//   queue      the publisher's queue depth in pictures: highest and last value the signal
//              callback gave during that second ("down" for a link found broken)
//   pictures   pictures of that second of the stream (timestamps from the first picture on) in
//              the server's recording, and how many of the 30 the camera made are missing there
//              (lost before or after encoding)
//   longest gap  the longest time between two pictures of that second in the recording (ms)
// and a summary: reconnections, the longest gap of the whole recording, StopPublish's duration.
// The trace is fixed by the arguments, so a later engine is compared on the same one.
//
// Run by hand, as root (the namespace), with nginx's RTMP module installed:
//   build/out/congestion_bench [--bitrate KBPS] [--shaped KBPS] [--free S] [--slow S] [--after S]
// (defaults 2500, 1200, 10, 20, 20). VELMORA_KEEP_NGINX=1 keeps the server's folder with the
// recording.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/rtmp/nginx_server.h"
#include "tests/support/net_rig.h"
#include "velmora.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720, kRate = 30;
constexpr int kAudioKbps = 128;
constexpr int kQueueDown = -1000;

struct Trace {
  int bitrate_kbps = 2500;
  int shaped_kbps = 1200;
  int free_s = 10;
  int slow_s = 20;
  int after_s = 20;
  int total_s() const { return free_s + slow_s + after_s; }
  // The shaping in force during second |t| (0: free).
  int LinkAt(int t) const { return t >= free_s && t < free_s + slow_s ? shaped_kbps : 0; }
};

std::atomic<int> g_queue_last{0};
std::atomic<int> g_queue_max{0};
std::atomic<int> g_opened{0};

void OnSignal(int32_t value) {
  const int depth = value == VELMORA_SIGNAL_LINK_DOWN ? kQueueDown : value;
  g_queue_last = depth;
  int seen = g_queue_max.load();
  while (depth > seen && !g_queue_max.compare_exchange_weak(seen, depth)) {
  }
}

void OnOpenUrl(int32_t opened) {
  if (opened == VELMORA_OPEN_URL_OPENED)
    ++g_opened;
}

std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// The first device whose name holds "Virtual" (the virtual camera or microphone).
std::u16string FindVirtual(bool video) {
  const int count = video ? GetVideoDeviceNum() : GetAudioDeviceNum();
  for (int i = 0; i < count; ++i) {
    const char16_t* name = video ? GetVideoDeviceName(i) : GetAudioDeviceName(i);
    if (!name)
      continue;
    const std::u16string wide = name;
    if (wide.find(u"Virtual") != std::u16string::npos)
      return wide;
  }
  return {};
}

int64_t FileBytes(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

// A picture of the server's recording: its timestamp and where its tag ends in the file.
struct Picture {
  double timestamp_ms;
  int64_t end_offset;
};

// The recording's pictures (AVC NAL unit tags; not the sequence header), walked tag by tag: FLV
// header (9 bytes) and the first previous-tag-size (4), then per tag type (1), data size (3),
// timestamp (3, then its upper 8 bits), stream id (3), data, previous-tag-size (4).
std::vector<Picture> ReadPictures(const std::string& path) {
  std::vector<Picture> pictures;
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(file[at])); };
  size_t at = 13;
  while (at + 11 <= file.size()) {
    const uint32_t size = byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    const uint32_t timestamp =
        byte(at + 7) << 24 | byte(at + 4) << 16 | byte(at + 5) << 8 | byte(at + 6);
    const size_t end = at + 11 + size + 4;
    if (end > file.size())
      break;
    // Video, AVC (codec 7), a NAL unit packet (type 1).
    if (byte(at) == 9 && size >= 2 && (byte(at + 11) & 0x0f) == 7 && byte(at + 12) == 1)
      pictures.push_back({static_cast<double>(timestamp), static_cast<int64_t>(end)});
    at = end;
  }
  return pictures;
}

std::string QueueCell(int value) {
  return value == kQueueDown ? "down" : std::to_string(value);
}

bool ParseArguments(int argc, char** argv, Trace* trace) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    int* field = name == "--bitrate"  ? &trace->bitrate_kbps
                 : name == "--shaped" ? &trace->shaped_kbps
                 : name == "--free"   ? &trace->free_s
                 : name == "--slow"   ? &trace->slow_s
                 : name == "--after"  ? &trace->after_s
                                      : nullptr;
    if (!field || value <= 0)
      return false;
    *field = value;
  }
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Trace trace;
  if (!ParseArguments(argc, argv, &trace)) {
    std::fprintf(stderr,
                 "usage: congestion_bench [--bitrate KBPS] [--shaped KBPS] [--free S] [--slow S] "
                 "[--after S]\n");
    return 2;
  }
  if (!NetRig::Unavailable().empty()) {
    std::fprintf(stderr, "no link rig here: %s\n", NetRig::Unavailable().c_str());
    return 1;
  }
  if (!NginxServer::Available()) {
    std::fprintf(stderr, "nginx with the RTMP module is not installed\n");
    return 1;
  }
  NetRig rig;
  if (!rig.ok()) {
    std::fprintf(stderr, "the link rig failed: %s\n", rig.error().c_str());
    return 1;
  }
  NginxServer nginx;
  if (!rig.StartNginx(&nginx)) {
    std::fprintf(stderr, "nginx did not start:\n%s\n", nginx.error_log().c_str());
    return 1;
  }
  const std::string recording = nginx.RecordPath("bench");

  setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
  SetGlobalVideoFormat(kWidth, kHeight, kRate);
  SetGlobalAudioFormat(44100, 16, 2);
  const std::u16string camera = FindVirtual(true), microphone = FindVirtual(false);
  if (camera.empty() || microphone.empty()) {
    std::fprintf(stderr, "no virtual camera or microphone (are the capture plug-ins built?)\n");
    return 1;
  }
  if (AddVideoCaptureSource(camera.c_str()) != 0 || AddSorrin(microphone.c_str()) != 0 ||
      SetVideoFormat(camera.c_str(), kWidth, kHeight, kRate) != 0 || !StartSource(camera.c_str()) ||
      !StartSource(microphone.c_str()) || SetOutputBackgroundVideo(camera.c_str()) != 0 ||
      SetAudioOutput(microphone.c_str(), 1) != 0) {
    std::fprintf(stderr, "the camera or the microphone could not be set up\n");
    return 1;
  }
  SetVideoBitRateKbps(static_cast<uint32_t>(trace.bitrate_kbps));
  SetAudioBitRateKbps(kAudioKbps);
  const std::u16string url = Wide(nginx.Url("bench"));
  SetRtmpPublishUrl(url.c_str(), nullptr, nullptr);
  RegSignalFunc(&OnSignal);
  OpenUrlFunc(&OnOpenUrl);
  if (StartPublish() != VELMORA_PUBLISH_OK) {
    std::fprintf(stderr, "publishing did not start\n");
    return 1;
  }
  const auto connect_limit = Clock::now() + std::chrono::seconds(10);
  while (g_opened == 0 && Clock::now() < connect_limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (g_opened == 0) {
    std::fprintf(stderr, "the publisher did not connect to %s\n", nginx.Url("bench").c_str());
    StopPublish();
    return 1;
  }

  struct Second {
    int link_kbps;
    int64_t file_bytes;
    double server_kbps;
    int queue_max, queue_last;
  };
  std::vector<Second> seconds;
  const auto start = Clock::now();
  int64_t bytes_before = FileBytes(recording);
  g_queue_max = g_queue_last.load();
  for (int t = 0; t < trace.total_s(); ++t) {
    const int link = trace.LinkAt(t);
    if (link != trace.LinkAt(t - 1)) {
      const bool shaped = link ? rig.SetRate(link) : rig.ClearRate();
      if (!shaped) {
        std::fprintf(stderr, "shaping failed: %s\n", rig.error().c_str());
        StopPublish();
        return 1;
      }
    }
    std::this_thread::sleep_until(start + std::chrono::seconds(t + 1));
    const int64_t bytes = FileBytes(recording);
    seconds.push_back({link, bytes, static_cast<double>(bytes - bytes_before) * 8 / 1000,
                       g_queue_max.exchange(g_queue_last), g_queue_last.load()});
    bytes_before = bytes;
  }
  const auto stop_start = Clock::now();
  StopPublish();
  const double stop_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - stop_start).count();
  Terminate();
  DeleteVideoSource(camera.c_str());
  DeleteAudioSource(microphone.c_str());

  // Pictures of each second of the stream, from its first picture on.
  const std::vector<Picture> pictures = ReadPictures(recording);
  std::map<int, int> per_second;
  std::map<int, double> gap_in_second;
  double longest_gap = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const double since_first = pictures[i].timestamp_ms - pictures.front().timestamp_ms;
    const int second = static_cast<int>(since_first / 1000);
    ++per_second[second];
    if (i > 0) {
      const double gap = pictures[i].timestamp_ms - pictures[i - 1].timestamp_ms;
      gap_in_second[second] = std::max(gap_in_second[second], gap);
      longest_gap = std::max(longest_gap, gap);
    }
  }
  // How far the server's copy is behind at the end of each second: the time passed since the
  // connection less the stream time of the newest picture the server holds, relative to the
  // least such lag of the run (the free link's).
  std::vector<double> lag(seconds.size(), std::nan(""));
  double least_lag = 1e12;
  for (size_t t = 0; t < seconds.size(); ++t) {
    auto newest = std::upper_bound(
        pictures.begin(), pictures.end(), seconds[t].file_bytes,
        [](int64_t bytes, const Picture& picture) { return bytes < picture.end_offset; });
    if (newest == pictures.begin())
      continue;
    --newest;
    lag[t] =
        static_cast<double>(t + 1) * 1000 - (newest->timestamp_ms - pictures.front().timestamp_ms);
    least_lag = std::min(least_lag, lag[t]);
  }

  std::printf(
      "congestion trace: %dx%d@%d, video %d kbit/s + AAC %d kbit/s; link free %d s, "
      "%d kbit/s for %d s, free %d s\n",
      kWidth, kHeight, kRate, trace.bitrate_kbps, kAudioKbps, trace.free_s, trace.shaped_kbps,
      trace.slow_s, trace.after_s);
  std::printf("%4s %6s %8s %7s %11s %14s %12s\n", "t", "link", "server", "behind", "queue",
              "pictures", "longest gap");
  std::printf("%4s %6s %8s %7s %11s %14s %12s\n", "s", "kbit/s", "kbit/s", "ms", "max/last",
              "kept lost", "ms");
  for (size_t t = 0; t < seconds.size(); ++t) {
    const Second& s = seconds[t];
    const int second = static_cast<int>(t);
    const int kept = per_second.count(second) ? per_second[second] : 0;
    const std::string queue = QueueCell(s.queue_max) + "/" + QueueCell(s.queue_last);
    const std::string behind =
        std::isnan(lag[t]) ? "-" : std::to_string(std::lround(lag[t] - least_lag));
    std::printf("%4zu %6s %8.0f %7s %11s %9d %4d %12.0f\n", t,
                s.link_kbps ? std::to_string(s.link_kbps).c_str() : "-", s.server_kbps,
                behind.c_str(), queue.c_str(), kept, std::max(0, kRate - kept),
                gap_in_second.count(second) ? gap_in_second[second] : 0.0);
  }
  const double stream_s =
      pictures.empty() ? 0 : (pictures.back().timestamp_ms - pictures.front().timestamp_ms) / 1000;
  std::printf(
      "recording: %zu pictures over %.1f s of stream (%d made in %zu s); longest gap %.0f ms; "
      "reconnections %d; StopPublish took %.0f ms\n",
      pictures.size(), stream_s, kRate * trace.total_s(), seconds.size(), longest_gap,
      std::max(0, g_opened.load() - 1), stop_ms);
  return 0;
}
