// Copyright the Velmora authors.
// The broadcast program's timeline, judged by what a player finds in the files: the recording and
// the private nginx's copy of the published stream, read and decoded with libavformat and
// libavcodec. Long runs (40 to 60 s); every check is on media time in the files, never on wall
// time, so a loaded machine makes them slower, not wrong.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/rtmp/nginx_server.h"
#include "tests/timeline/decoded_media.h"
#include "tests/weblogin/test_processes.h"

namespace {

using std::chrono::milliseconds;
using timeline_test::Decode;
using timeline_test::DecodedMedia;
using weblogin_test::ExitCode;
using weblogin_test::Ran;
using weblogin_test::RunToEnd;

constexpr char kProgram[] = VELMORA_BROADCAST_PROGRAM;
constexpr milliseconds kRunLimit(240000);

std::vector<std::string> Command(std::vector<std::string> args) {
  args.insert(args.begin(), kProgram);
  return args;
}

// Runs the program to its end with the virtual devices of |devices| and, when given, the media
// clock starting at |clock_start_ms|.
Ran RunProgram(const std::vector<std::string>& args,
               const std::string& devices,
               const std::string& clock_start_ms = "") {
  return RunToEnd(Command(args), kRunLimit, [&] {
    setenv("VELMORA_VIRTUAL_DEVICES", devices.c_str(), 1);
    if (!clock_start_ms.empty())
      setenv("VELMORA_CLOCK_START_MS", clock_start_ms.c_str(), 1);
    return 0;
  });
}

// Tag times rise strictly within each stream.
void ExpectRisingPerStream(const DecodedMedia& media, const std::string& name) {
  int64_t last[2] = {INT64_MIN, INT64_MIN};
  int faults = 0;
  for (const timeline_test::Tag& tag : media.tags) {
    int64_t& previous = last[tag.video ? 1 : 0];
    if (tag.ms <= previous && ++faults <= 5)
      ADD_FAILURE() << name << ": " << (tag.video ? "picture" : "sound") << " tag at " << tag.ms
                    << " ms after one at " << previous;
    previous = tag.ms;
  }
}

// After the first second, no tag is more than 150 ms older than a tag already written for the
// other stream.
void ExpectWrittenInOrder(const DecodedMedia& media, const std::string& name) {
  int64_t newest[2] = {INT64_MIN, INT64_MIN};
  const int64_t settled = media.FirstMs() + 1000;
  int faults = 0;
  for (const timeline_test::Tag& tag : media.tags) {
    const int64_t other = newest[tag.video ? 0 : 1];
    if (tag.ms > settled && other != INT64_MIN && tag.ms < other - 150 && ++faults <= 5)
      ADD_FAILURE() << name << ": " << (tag.video ? "picture" : "sound") << " tag at " << tag.ms
                    << " ms written after the other stream's at " << other;
    int64_t& mine = newest[tag.video ? 1 : 0];
    mine = std::max(mine, tag.ms);
  }
}

// Each white picture has a burst whose onset is within ±20 ms of it, and each burst a white
// picture; at least |seconds| of them. Judged where both streams are in the file (a copy that
// starts at a reconnection may hold sound before its first key frame's picture, or the reverse),
// from |settle_ms| after both are there.
void ExpectInSync(const DecodedMedia& media,
                  const std::string& name,
                  size_t seconds,
                  double settle_ms = 0) {
  ASSERT_TRUE(media.opened) << name;
  EXPECT_TRUE(media.errors.empty()) << name << ": " << media.errors.front();
  auto [from, to] = timeline_test::BothStreamsSpan(media);
  from += settle_ms;
  std::vector<timeline_test::SyncOffset> offsets = timeline_test::SyncOffsets(media);
  std::erase_if(offsets, [from](const timeline_test::SyncOffset& o) { return o.white_ms < from; });
  double worst = 0;
  for (const timeline_test::SyncOffset& o : offsets) {
    worst = std::max(worst, std::abs(o.offset_ms));
    EXPECT_LE(std::abs(o.offset_ms), 20.0) << name << ": white picture at " << o.white_ms << " ms";
  }
  const std::vector<double> white = timeline_test::WhitePictureTimes(media);
  size_t bursts = 0;
  for (double b : media.burst_onsets_ms) {
    if (b < from || b > to)
      continue;
    ++bursts;
    EXPECT_LE(std::abs(timeline_test::Nearest(white, b) - b), 20.0)
        << name << ": burst at " << b << " ms";
  }
  EXPECT_GE(offsets.size(), seconds) << name;
  EXPECT_GE(bursts, seconds) << name;
  std::printf(
      "%s: both streams from %.0f to %.0f ms, %zu white pictures and %zu bursts judged, "
      "worst offset %.1f ms\n",
      name.c_str(), from, to, offsets.size(), bursts, worst);
}

class TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  std::string Path(const std::string& name) const { return folder_.Path(name); }

  weblogin_test::TempFolder folder_{"velmora_timeline"};
};

// One 60 s run of the sync source, recorded and published at once, with nginx killed and
// started again mid-run: sound and picture in sync within ±20 ms at every second and written in
// order within 150 ms, in the recording and in both of nginx's copies (before the kill, and
// after the restart: nginx starts its copy afresh when the stream is published again).
TEST_F(TimelineTest, SyncSourceStaysInSyncAndInOrderAcrossAServerRestart) {
  if (!NginxServer::Available())
    GTEST_SKIP() << "nginx with its RTMP module is not installed";
  NginxServer server;
  ASSERT_TRUE(server.Start()) << server.error_log();
  const std::string record = Path("sync.flv");
  const std::string before = Path("nginx_before.flv");
  Ran ran;
  std::thread program([&] {
    ran = RunProgram({"-s", "320x240", "-r", "30", "-d", "60", "-q", "--no-logo", "-o", record,
                      "-p", server.Url("sync")},
                     "sync");
  });
  // Mid-run: once nginx holds about 25 s of the stream.
  EXPECT_TRUE(weblogin_test::PollUntil(
      [&] {
        const DecodedMedia copy = Decode(server.RecordPath("sync"));
        return copy.LastMs() - copy.FirstMs() > 25000;
      },
      milliseconds(120000), milliseconds(2000)));
  server.Kill();
  std::error_code copy_error;
  std::filesystem::copy_file(server.RecordPath("sync"), before,
                             std::filesystem::copy_options::overwrite_existing, copy_error);
  EXPECT_FALSE(copy_error) << copy_error.message();
  std::this_thread::sleep_for(milliseconds(2000));
  ASSERT_TRUE(server.Start()) << server.error_log();
  program.join();
  server.Stop();
  ASSERT_EQ(ExitCode(ran), 0) << ran.err;

  const DecodedMedia recorded = Decode(record);
  ExpectInSync(recorded, "recording", 55);
  ExpectWrittenInOrder(recorded, "recording");
  const DecodedMedia first_copy = Decode(before);
  ExpectInSync(first_copy, "nginx's copy before the kill", 20);
  ExpectWrittenInOrder(first_copy, "nginx's copy before the kill");
  const DecodedMedia second_copy = Decode(server.RecordPath("sync"));
  // Judged from its first second: while the server is away the publisher keeps the last second of
  // sound and pictures and never holds its encoders back, so the sound of that second is sent.
  ExpectInSync(second_copy, "nginx's copy after the restart", 15);
  ExpectWrittenInOrder(second_copy, "nginx's copy after the restart");
}

// The media clock started 20 s before the 32-bit millisecond wrap, and just below 2^24 ms (both
// runs at once, each recording and publishing): the files start near 0, last the run's 40 s and
// their times rise in each stream.
TEST_F(TimelineTest, RecordsAndPublishesAcrossTheClocksWraps) {
  if (!NginxServer::Available())
    GTEST_SKIP() << "nginx with its RTMP module is not installed";
  NginxServer server;
  ASSERT_TRUE(server.Start()) << server.error_log();
  const std::string starts[] = {std::to_string((int64_t{1} << 32) - 20000),
                                std::to_string((int64_t{1} << 24) - 10000)};
  Ran ran[2];
  std::vector<std::thread> runs;
  for (int i = 0; i < 2; ++i) {
    runs.emplace_back([&, i] {
      ran[i] = RunProgram(
          {"-s", "320x240", "-d", "40", "-q", "-o", Path("wrap" + std::to_string(i) + ".flv"), "-p",
           server.Url("wrap" + std::to_string(i))},
          "1", starts[i]);
    });
  }
  for (std::thread& run : runs)
    run.join();
  server.Stop();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(starts[i]);
    ASSERT_EQ(ExitCode(ran[i]), 0) << ran[i].err;
    for (const std::string& path : {Path("wrap" + std::to_string(i) + ".flv"),
                                    server.RecordPath("wrap" + std::to_string(i))}) {
      const DecodedMedia media = Decode(path);
      ASSERT_TRUE(media.opened) << path;
      EXPECT_TRUE(media.errors.empty()) << path << ": " << media.errors.front();
      EXPECT_FALSE(media.pictures.empty()) << path;
      EXPECT_GT(media.sound_samples, 0) << path;
      EXPECT_GE(media.FirstMs(), 0) << path;
      EXPECT_LT(media.FirstMs(), 1000) << path;
      EXPECT_NEAR(media.LastMs() / 1000.0, 40.0, 1.0) << path;
      std::printf("%s: starts at %lld ms, last tag at %lld ms\n", path.c_str(),
                  static_cast<long long>(media.FirstMs()), static_cast<long long>(media.LastMs()));
      ExpectRisingPerStream(media, path);
    }
  }
}

// With no sound source the sound track is silence paced by its samples: a 60 s recording holds
// 60 s of it at each rate (three runs at once).
TEST_F(TimelineTest, SilentTrackLastsTheRecordingAtEachRate) {
  const int rates[] = {22050, 44100, 48000};
  Ran ran[3];
  std::vector<std::thread> runs;
  for (int i = 0; i < 3; ++i) {
    runs.emplace_back([&, i] {
      ran[i] = RunProgram({"-s", "320x240", "-d", "60", "-q", "--no-audio", "--sample-rate",
                           std::to_string(rates[i]), "-o", Path(std::to_string(rates[i]) + ".flv")},
                          "1");
    });
  }
  for (std::thread& run : runs)
    run.join();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rates[i]);
    ASSERT_EQ(ExitCode(ran[i]), 0) << ran[i].err;
    const DecodedMedia media = Decode(Path(std::to_string(rates[i]) + ".flv"));
    ASSERT_TRUE(media.opened);
    EXPECT_TRUE(media.errors.empty()) << media.errors.front();
    ASSERT_EQ(media.sample_rate, rates[i]);
    const double sound_s = static_cast<double>(media.sound_samples) / rates[i];
    const double pictures_s = (media.pictures.back().ms - media.pictures.front().ms) / 1000.0;
    std::printf("%d Hz: %.3f s of sound, pictures over %.3f s\n", rates[i], sound_s, pictures_s);
    EXPECT_NEAR(sound_s, 60.0, 0.1);
  }
}

}  // namespace
