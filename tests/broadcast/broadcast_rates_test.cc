// Copyright the Velmora authors.
// The broadcast program's rates, measured on what it produced: the video bit rate the RTMP server
// received, the AAC bit rate, and the recording's size at a lower constant quality. Rates are
// taken from the packets' sizes (ffprobe on the files), never from the wall clock. A machine too
// loaded to compose every picture sends fewer of them, each still encoded for its share of the
// rate (x264 spends the rate per picture of the declared frame rate), so the video rate is judged
// per picture: bits per picture times the frame rate. Long runs: the program is labelled "timing".

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/rtmp/nginx_server.h"
#include "tests/weblogin/test_processes.h"

namespace {

using weblogin_test::Ran;
using weblogin_test::RunToEnd;

constexpr char kProgram[] = VELMORA_BROADCAST_PROGRAM;

// Bytes and media time of one stream's packets.
struct StreamRate {
  int64_t bytes = 0;
  double seconds = 0;
  int packets = 0;
  // Over the media time.
  double Kbps() const { return seconds > 0 ? bytes * 8.0 / seconds / 1000.0 : 0; }
  // Per picture, at |rate| pictures a second.
  double KbpsAt(int rate) const { return packets > 0 ? bytes * 8.0 * rate / packets / 1000.0 : 0; }
};

constexpr int kRate = 30;

// The packets of the first |stream| ("v" or "a") of |path| whose time falls within the first
// |window_s| seconds of that stream; the media time is from the first packet to the end of the
// last (its duration included).
StreamRate MeasureRate(const std::string& path, const char* stream, double window_s) {
  const Ran ran =
      RunToEnd({"/usr/bin/ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                "packet=pts_time,duration_time,size", "-of", "csv=p=0", path},
               std::chrono::milliseconds(60000));
  StreamRate rate;
  EXPECT_TRUE(ran.ended && WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.err;
  std::istringstream lines(ran.out);
  std::string line;
  double first = -1, end = 0;
  while (std::getline(lines, line)) {
    double pts = 0, duration = 0;
    long long size = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf,%lld", &pts, &duration, &size) != 3)
      continue;
    if (first < 0)
      first = pts;
    if (pts - first >= window_s)
      break;
    rate.bytes += size;
    ++rate.packets;
    end = pts + duration;
  }
  rate.seconds = first < 0 ? 0 : end - first;
  return rate;
}

class BroadcastRatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NginxServer::Available())
      GTEST_SKIP() << "nginx with the RTMP module is not installed";
    setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora_rates_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty())
      std::filesystem::remove_all(folder_, ignored);
  }

  // Runs the program for |seconds| at 1280x720, 30 pictures a second, with |args| added; its exit
  // code (-1 when it did not end by itself).
  int Broadcast(int seconds, std::vector<std::string> args) {
    std::vector<std::string> argv = {kProgram,
                                     "--size",
                                     "1280x720",
                                     "--fps",
                                     std::to_string(kRate),
                                     "--duration",
                                     std::to_string(seconds)};
    argv.insert(argv.end(), args.begin(), args.end());
    const Ran ran = RunToEnd(argv, std::chrono::seconds(seconds + 60));
    EXPECT_TRUE(ran.err.empty() || ran.ended) << ran.err;
    return ran.ended && WIFEXITED(ran.status) ? WEXITSTATUS(ran.status) : -1;
  }

  std::string folder_;
};

// One 32 s run publishes at --bitrate 3000 with --audio-bitrate 128 while recording at the default
// quality: over its first 30 s the server received 3000 kbit/s of video within 10 % (per picture,
// at 30 pictures a second), and the AAC of both copies is about 128 kbit/s (FFmpeg's AAC encoder
// spends somewhat less than its target on the test tone; the library's default would be 32). A
// shorter run at --record-quality 30 records the same moving pattern in clearly fewer bytes per
// picture than the default quality (20) did.
TEST_F(BroadcastRatesTest, BitRatesAndRecordQualityHoldOnWhatWasProduced) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  const std::string default_quality = folder_ + "/quality20.flv";
  ASSERT_EQ(Broadcast(32, {"--bitrate", "3000", "--audio-bitrate", "128", "--publish",
                           nginx.Url("rates"), "--record", default_quality}),
            0);
  nginx.Stop();  // closes its copy

  const StreamRate video = MeasureRate(nginx.RecordPath("rates"), "v", 30.0);
  const StreamRate audio = MeasureRate(nginx.RecordPath("rates"), "a", 30.0);
  const StreamRate recorded_audio = MeasureRate(default_quality, "a", 30.0);
  const StreamRate recorded_video = MeasureRate(default_quality, "v", 30.0);
  std::printf(
      "server received: video %.0f kbit/s per picture at %d/s (%.0f over the media time: %d "
      "pictures in %.1f s), audio %.1f kbit/s; recording: audio %.1f kbit/s\n",
      video.KbpsAt(kRate), kRate, video.Kbps(), video.packets, video.seconds, audio.Kbps(),
      recorded_audio.Kbps());
  RecordProperty("published_video_kbps", std::to_string(video.KbpsAt(kRate)));
  RecordProperty("published_audio_kbps", std::to_string(audio.Kbps()));
  EXPECT_GE(video.seconds, 29.0);
  EXPECT_NEAR(video.KbpsAt(kRate), 3000.0, 300.0);
  EXPECT_NEAR(audio.Kbps(), 128.0, 0.15 * 128);
  EXPECT_NEAR(recorded_audio.Kbps(), 128.0, 0.15 * 128);

  const std::string lower_quality = folder_ + "/quality30.flv";
  ASSERT_EQ(Broadcast(8, {"--record-quality", "30", "--record", lower_quality}), 0);
  const StreamRate lower = MeasureRate(lower_quality, "v", 30.0);
  ASSERT_GT(recorded_video.packets, 0);
  ASSERT_GT(lower.packets, 0);
  const double bytes20 = static_cast<double>(recorded_video.bytes) / recorded_video.packets;
  const double bytes30 = static_cast<double>(lower.bytes) / lower.packets;
  std::printf("recording: %.0f bytes per picture at quality 20, %.0f at quality 30\n", bytes20,
              bytes30);
  RecordProperty("record_quality20_bytes_per_picture", std::to_string(bytes20));
  RecordProperty("record_quality30_bytes_per_picture", std::to_string(bytes30));
  EXPECT_GT(lower.seconds, 5.0);
  EXPECT_LT(bytes30, bytes20 * 0.85);
}

}  // namespace
