// Copyright the Velmora authors.
// The publisher over SRT against a real SRT listener (srt-live-transmit, started here on
// 127.0.0.1, writing what it receives to a file): the file decodes as H.264 and AAC and lasts
// about as long as the publish; the listener killed and restarted mid-publish gets the stream
// again; Stop returns within 2 s when the listener stopped reading; a refused passphrase fails that
// URL with its reason and the next URL is tried, with no secret in the log. Publishing is driven
// through the engine with a fixture picture source, as a host would.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/tick_count.h"
#include "base/utf16.h"
#include "engine/control/engine.h"
#include "engine/output/rtmp_process_thread.h"
#include "engine/testing/engine_test_support.h"
#include "engine/testing/media_probe.h"
#include "standins/fixtures/fixture_control_client.h"
#include "tests/srt/srt_listener.h"
#include "velmora.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks and the log saw (callbacks and the log sink are plain functions).
struct Heard {
  std::mutex mutex;
  std::vector<std::string> urls;
  std::vector<int> opened;
  std::vector<int> signals;
  std::string log;
};
Heard g_heard;

void OnUrl(const char16_t* url) {
  std::lock_guard<std::mutex> hold(g_heard.mutex);
  g_heard.urls.push_back(base::UTF16ToUTF8(url));
}
void OnOpen(int32_t opened) {
  std::lock_guard<std::mutex> hold(g_heard.mutex);
  g_heard.opened.push_back(opened);
}
void OnSignal(int32_t value) {
  std::lock_guard<std::mutex> hold(g_heard.mutex);
  g_heard.signals.push_back(value);
}
void OnLog(int level, const char* component, const char* message, void*) {
  std::lock_guard<std::mutex> hold(g_heard.mutex);
  g_heard.log += std::string(base::LogLevelName(level)) + " " + component + ": " + message + "\n";
}

size_t UrlCount() {
  std::lock_guard<std::mutex> hold(g_heard.mutex);
  return g_heard.urls.size();
}

bool WaitFor(const std::function<bool()>& done, int max_ms) {
  for (int waited = 0; waited < max_ms; waited += 10) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

int64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The duration ffprobe finds in |path|, in seconds; 0 when it finds none.
double ProbedDuration(const std::string& path) {
  const std::string out = media_probe::Run(
      "ffprobe -v error -show_entries format=duration "
      "-of default=noprint_wrappers=1:nokey=1 '" +
      path + "' 2>/dev/null");
  return std::atof(out.c_str());
}

void ExpectH264AndAac(const std::string& path) {
  const std::string streams = media_probe::Streams(path);
  EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
  EXPECT_NE(streams.find("width=480\nheight=360"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams;
}

class SrtPublishTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!SrtListener::Available())
      GTEST_SKIP() << "srt-live-transmit (srt-tools) is not installed";
    EngineTest::SetUp();
    std::lock_guard<std::mutex> hold(g_heard.mutex);
    g_heard.urls.clear();
    g_heard.opened.clear();
    g_heard.signals.clear();
    g_heard.log.clear();
    base::SetLogSink(OnLog, nullptr);
  }
  void TearDown() override {
    if (tavlin_ && instance_)
      tavlin_->StopProducer(instance_);
    engine_.Terminate();
    base::SetLogSink(nullptr, nullptr);
    EngineTest::TearDown();
  }

  // A fixture movie source as the background picture (480x360, 15 pictures/s, with sound).
  void StartPictures() {
    tavlin_ = std::make_unique<FixturePlugin>("Tavlin.so");
    ASSERT_TRUE(tavlin_->ok());
    instance_ = StartFixtureMovie(engine_, *tavlin_, u"fixture_srt.mp4");
    ASSERT_NE(instance_, nullptr);
  }

  int32_t Publish(const std::vector<std::string>& urls) {
    engine_.outputs().RegUrlChangeFunc(OnUrl);
    engine_.outputs().RegSignalFunc(OnSignal);
    engine_.outputs().OpenUrlFunc(OnOpen);
    std::u16string u[3];
    for (size_t i = 0; i < urls.size() && i < 3; ++i)
      u[i] = base::UTF8ToUTF16(urls[i]);
    engine_.outputs().SetRtmpPublishUrl(urls.size() > 0 ? u[0].c_str() : nullptr,
                                        urls.size() > 1 ? u[1].c_str() : nullptr,
                                        urls.size() > 2 ? u[2].c_str() : nullptr);
    return engine_.outputs().StartPublish();
  }

  std::string Log() {
    std::lock_guard<std::mutex> hold(g_heard.mutex);
    return g_heard.log;
  }

  std::unique_ptr<FixturePlugin> tavlin_;
  void* instance_ = nullptr;
};

// What the listener wrote is H.264 at the encode size and AAC, decodes cleanly, and lasts about
// as long as the publish ran; the callbacks heard the URL once, one opening and a last -1.
TEST_F(SrtPublishTest, ListenerFileDecodesAndLastsAsLongAsThePublish) {
  SrtListener listener;
  ASSERT_TRUE(listener.Start("show.ts")) << listener.log();
  StartPictures();
  const std::string url =
      "srt://127.0.0.1:" + std::to_string(listener.port()) + "?streamid=publish%2Fshow&latency=200";
  const Clock::time_point started = Clock::now();
  ASSERT_EQ(Publish({url}), VELMORA_PUBLISH_OK);
  ASSERT_TRUE(WaitFor([] { return UrlCount() == 1; }, 10000)) << Log();
  const Clock::time_point connected = Clock::now();
  // Three seconds of stream, as far as the listener has it.
  ASSERT_TRUE(WaitFor([&] { return FileSize(listener.Path("show.ts")) > 20000; }, 15000));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  engine_.outputs().StopPublish();
  const Clock::time_point stopped = Clock::now();
  listener.Stop();

  ExpectH264AndAac(listener.Path("show.ts"));
  EXPECT_EQ(media_probe::DecodeErrors(listener.Path("show.ts")), "");
  const double duration_s = ProbedDuration(listener.Path("show.ts"));
  // At most what was composed from StartPublish on (pictures queued while connecting are sent
  // too); at least what followed the connection, less what the encoders hold back at the start.
  // The end is drained before the link closes.
  const double longest_s = Seconds(stopped - started);
  const double connected_s = Seconds(stopped - connected);
  std::printf("published %.2f s (connected %.2f s), the listener's file lasts %.2f s\n", longest_s,
              connected_s, duration_s);
  EXPECT_GT(duration_s, connected_s - 1.5);
  EXPECT_LT(duration_s, longest_s + 0.5);
  std::lock_guard<std::mutex> hold(g_heard.mutex);
  EXPECT_EQ(g_heard.urls, std::vector<std::string>{url});
  EXPECT_EQ(g_heard.opened, std::vector<int>{1});
  ASSERT_FALSE(g_heard.signals.empty());
  EXPECT_EQ(g_heard.signals.back(), -1);
  EXPECT_NE(g_heard.log.find("publishing to srt://127.0.0.1:" + std::to_string(listener.port()) +
                             "?streamid=****&latency=****"),
            std::string::npos)
      << g_heard.log;
}

// The listener killed mid-publish and started again on its port: the publisher notices the dead
// link, connects again and the new listener's file decodes from its first picture on.
TEST_F(SrtPublishTest, ComesBackAfterTheListenerIsKilledAndRestarted) {
  SrtListener listener;
  ASSERT_TRUE(listener.Start("first.ts")) << listener.log();
  StartPictures();
  const std::string url = "srt://127.0.0.1:" + std::to_string(listener.port());
  ASSERT_EQ(Publish({url}), VELMORA_PUBLISH_OK);
  ASSERT_TRUE(WaitFor([&] { return FileSize(listener.Path("first.ts")) > 20000; }, 15000)) << Log();
  listener.Kill();
  ASSERT_TRUE(listener.Start("second.ts")) << listener.log();
  // The dead link is found by libsrt's peer-idle time-out (5 s), then the next round connects.
  ASSERT_TRUE(WaitFor([] { return UrlCount() == 2; }, 20000)) << Log();
  ASSERT_TRUE(WaitFor([&] { return FileSize(listener.Path("second.ts")) > 20000; }, 15000));
  engine_.outputs().StopPublish();
  listener.Stop();

  ExpectH264AndAac(listener.Path("first.ts"));
  ExpectH264AndAac(listener.Path("second.ts"));
  EXPECT_EQ(media_probe::DecodeErrors(listener.Path("second.ts")), "");
  EXPECT_NE(Log().find("broke; connecting again"), std::string::npos) << Log();
  std::lock_guard<std::mutex> hold(g_heard.mutex);
  EXPECT_EQ(g_heard.urls, (std::vector<std::string>{url, url}));
  EXPECT_NE(std::find(g_heard.signals.begin(), g_heard.signals.end(), -1), g_heard.signals.end());
}

// A publisher pushing large pictures to a listener that stopped reading (SIGSTOP): the link
// stalls (libsrt's send buffer full, or the link given up and a connection attempt under way),
// the queue fills to its limit, and Stop still ends the thread within 2 s.
TEST_F(SrtPublishTest, StopReturnsWithinTwoSecondsOnAStalledListener) {
  SrtListener listener;
  ASSERT_TRUE(listener.Start("stall.ts")) << listener.log();
  static const uint8_t kSps[] = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xF0, 0x04, 0x4F, 0xCB};
  static const uint8_t kPps[] = {0x68, 0xCB, 0x83, 0xCB, 0x20};
  // One IDR slice NAL unit of 64 KiB behind its 4-byte length, and an AAC frame.
  constexpr int kNalBytes = 64 * 1024;
  std::vector<uint8_t> picture(kMediaPacketHeadroom + 4 + kNalBytes, 0x11);
  uint8_t* access_unit = picture.data() + kMediaPacketHeadroom;
  access_unit[0] = 0;
  access_unit[1] = kNalBytes >> 16;
  access_unit[2] = (kNalBytes >> 8) & 0xFF;
  access_unit[3] = kNalBytes & 0xFF;
  access_unit[4] = 0x65;
  const MediaPacket packet{access_unit, 4 + kNalBytes, kMediaPacketHeadroom, false};
  std::vector<uint8_t> block(100 + kMediaPacketHeadroom, 0x22);
  const MediaPacket sound{block.data() + kMediaPacketHeadroom, 100, kMediaPacketHeadroom, false};

  CRtmpProcessThread publisher;
  publisher.SetUrls({"srt://127.0.0.1:" + std::to_string(listener.port())});
  publisher.SetVideoInfo(320, 240, 15);
  publisher.SetAudioInfo(44100, 16, 2, false, false);
  publisher.SetAvcHeaders(kSps, sizeof(kSps), kPps, sizeof(kPps));
  publisher.Start();
  ASSERT_TRUE(WaitFor([&] { return publisher.connections() == 1; }, 10000)) << Log();
  uint32_t t = base::TickCount();
  auto push_for = [&](int ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      publisher.PushVideoPacket(packet, t, true);
      publisher.PushAudioPacket(sound, t);
      t += 66;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // The stream reaches the listener before it stops reading.
  ASSERT_TRUE(WaitFor(
      [&] {
        push_for(20);
        return FileSize(listener.Path("stall.ts")) > 0;
      },
      15000))
      << Log();
  listener.Pause();
  ASSERT_TRUE(WaitFor(
      [&] {
        push_for(20);
        return publisher.pictures_dropped() > 0;
      },
      20000));
  const Clock::time_point start = Clock::now();
  publisher.Stop();
  publisher.Join();
  const double stop_ms = Seconds(Clock::now() - start) * 1000.0;
  std::printf("stop with the listener stalled: %.0f ms\n", stop_ms);
  EXPECT_LT(stop_ms, 2000.0);
  listener.Resume();
  listener.Stop();
}

// The first URL's passphrase is refused: that URL fails with the reason in the log and the
// second, with the right one, carries the stream. Neither stream id nor passphrase reaches the
// log.
TEST_F(SrtPublishTest, RefusedPassphraseGoesOnToTheNextUrlWithNoSecretInTheLog) {
  SrtListener listener("right-passphrase-1");
  ASSERT_TRUE(listener.Start("secret.ts")) << listener.log();
  StartPictures();
  const std::string base = "srt://127.0.0.1:" + std::to_string(listener.port());
  const std::string wrong = base + "?streamid=secret-stream-7&passphrase=wrong-passphrase-9";
  const std::string right = base + "?passphrase=right-passphrase-1&streamid=secret-stream-7";
  ASSERT_EQ(Publish({wrong, right}), VELMORA_PUBLISH_OK);
  ASSERT_TRUE(WaitFor([] { return UrlCount() == 1; }, 15000)) << Log();
  ASSERT_TRUE(WaitFor([&] { return FileSize(listener.Path("secret.ts")) > 20000; }, 15000));
  engine_.outputs().StopPublish();
  listener.Stop();

  ExpectH264AndAac(listener.Path("secret.ts"));
  const std::string log = Log();
  EXPECT_NE(log.find("cannot publish to " + base +
                     "?streamid=****&passphrase=****: the listener refused the passphrase"),
            std::string::npos)
      << log;
  for (const char* secret : {"secret-stream-7", "wrong-passphrase-9", "right-passphrase-1"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  std::lock_guard<std::mutex> hold(g_heard.mutex);
  EXPECT_EQ(g_heard.urls, std::vector<std::string>{right});
  EXPECT_EQ(g_heard.opened, std::vector<int>{1});
}

}  // namespace
