// Copyright the Velmora authors.
// The broadcast program's rates, measured on what it produced: the video bit rate the RTMP server
// received, the AAC bit rate, and the recording's size at a lower constant quality. Rates are
// taken from the packets' sizes over their media time (ffprobe on the files), so a loaded machine
// that composes late does not skew them. Long runs: the program is labelled "timing".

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
  double Kbps() const { return seconds > 0 ? bytes * 8.0 / seconds / 1000.0 : 0; }
};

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
    std::vector<std::string> argv = {
        kProgram, "--size", "1280x720", "--fps", "30", "--duration", std::to_string(seconds)};
    argv.insert(argv.end(), args.begin(), args.end());
    const Ran ran = RunToEnd(argv, std::chrono::seconds(seconds + 60));
    EXPECT_TRUE(ran.err.empty() || ran.ended) << ran.err;
    return ran.ended && WIFEXITED(ran.status) ? WEXITSTATUS(ran.status) : -1;
  }

  std::string folder_;
};

// One 32 s run publishes at --bitrate 3000 with --audio-bitrate 128 while recording at the default
// quality: over 30 s of media time the server received 3000 kbit/s of video within 10 %, and the
// AAC of both copies is about 128 kbit/s. A shorter run at --record-quality 30 records the same
// moving pattern in clearly fewer bytes per second than the default quality (20) did.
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
      "server received: video %.0f kbit/s (%d pictures over %.1f s), audio %.1f kbit/s; "
      "recording: video %.0f kbit/s at quality 20, audio %.1f kbit/s\n",
      video.Kbps(), video.packets, video.seconds, audio.Kbps(), recorded_video.Kbps(),
      recorded_audio.Kbps());
  RecordProperty("published_video_kbps", std::to_string(video.Kbps()));
  RecordProperty("published_audio_kbps", std::to_string(audio.Kbps()));
  EXPECT_GE(video.seconds, 29.0);
  EXPECT_NEAR(video.Kbps(), 3000.0, 300.0);
  EXPECT_NEAR(audio.Kbps(), 128.0, 12.8);
  EXPECT_NEAR(recorded_audio.Kbps(), 128.0, 12.8);

  const std::string lower_quality = folder_ + "/quality30.flv";
  ASSERT_EQ(Broadcast(8, {"--record-quality", "30", "--record", lower_quality}), 0);
  const StreamRate lower = MeasureRate(lower_quality, "v", 30.0);
  std::printf("recording at quality 30: video %.0f kbit/s over %.1f s\n", lower.Kbps(),
              lower.seconds);
  RecordProperty("record_quality20_kbps", std::to_string(recorded_video.Kbps()));
  RecordProperty("record_quality30_kbps", std::to_string(lower.Kbps()));
  EXPECT_GT(lower.seconds, 5.0);
  EXPECT_LT(lower.Kbps(), recorded_video.Kbps() * 0.85);
}

}  // namespace
