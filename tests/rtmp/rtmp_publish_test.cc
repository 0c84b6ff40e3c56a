// Copyright the Velmora authors.
// The publisher against a real RTMP server (nginx with its RTMP module, started here on 127.0.0.1):
// what arrives and in which order (through a relay that keeps what the publisher sent), what nginx
// recorded and whether it decodes, URL failover, the server killed and restarted mid-stream, a
// server that stops reading, mute, and the callbacks' lifetime. Publishing is driven through the
// exports with a fixture picture source, as a host would.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/frame_ring.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/tick_count.h"
#include "base/utf16.h"
#include "engine/control/engine.h"
#include "engine/output/output_chain.h"
#include "engine/output/rtmp_process_thread.h"
#include "engine/testing/engine_test_support.h"
#include "engine/testing/media_probe.h"
#include "standins/fixtures/fixture_control_client.h"
#include "tests/rtmp/nginx_server.h"
#include "tests/rtmp/rtmp_tap.h"
#include "tests/rtmp/test_certificates.h"
#include "velmora.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks saw, with the time of each URL change (callbacks are plain functions).
struct CallbackLog {
  std::mutex mutex;
  std::vector<std::string> urls;
  std::vector<Clock::time_point> url_times;
  std::vector<int> opened;
  std::vector<int> signals;
};
CallbackLog g_log;

void OnUrl(const char16_t* url) {
  std::lock_guard<std::mutex> hold(g_log.mutex);
  g_log.urls.push_back(base::UTF16ToUTF8(url));
  g_log.url_times.push_back(Clock::now());
}
void OnOpen(int32_t opened) {
  std::lock_guard<std::mutex> hold(g_log.mutex);
  g_log.opened.push_back(opened);
}
void OnSignal(int32_t value) {
  std::lock_guard<std::mutex> hold(g_log.mutex);
  g_log.signals.push_back(value);
}

size_t UrlCount() {
  std::lock_guard<std::mutex> hold(g_log.mutex);
  return g_log.urls.size();
}
size_t SignalCount(int value) {
  std::lock_guard<std::mutex> hold(g_log.mutex);
  return static_cast<size_t>(std::count(g_log.signals.begin(), g_log.signals.end(), value));
}

bool WaitFor(const std::function<bool()>& done, int max_ms) {
  for (int waited = 0; waited < max_ms; waited += 10) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

size_t CountEntries(const char* folder) {
  size_t count = 0;
  if (DIR* dir = opendir(folder)) {
    while (readdir(dir))
      ++count;
    closedir(dir);
  }
  return count;
}

bool IsAudioFrame(const RtmpMessage& m) {
  return m.type == 8 && m.body.size() > 2 && m.body[1] == 1;
}
bool IsVideoFrame(const RtmpMessage& m) {
  return m.type == 9 && m.body.size() > 5 && m.body[1] == 1;
}
size_t Count(const std::vector<RtmpMessage>& messages, bool (*is)(const RtmpMessage&)) {
  return static_cast<size_t>(std::count_if(messages.begin(), messages.end(), is));
}

// The media messages of a session (types 8, 9, 18), leaving out the commands.
std::vector<RtmpMessage> Media(const std::vector<RtmpMessage>& messages) {
  std::vector<RtmpMessage> media;
  for (const RtmpMessage& m : messages) {
    if (m.type == 8 || m.type == 9 || m.type == 18)
      media.push_back(m);
  }
  return media;
}

// A session must open with the stream-form metadata, the AVC sequence header and the AAC-LC
// sequence header (44100 Hz stereo), and then carry coded frames whose times never go back within
// a stream.
void CheckSession(const std::vector<RtmpMessage>& messages) {
  std::vector<RtmpMessage> media = Media(messages);
  ASSERT_GE(media.size(), 4u);
  EXPECT_EQ(media[0].type, 18);
  EXPECT_EQ(media[0].body.size(), 111u);
  EXPECT_EQ(std::string(media[0].body.begin() + 3, media[0].body.begin() + 16), "@setDataFrame");
  EXPECT_EQ(media[1].type, 9);
  EXPECT_EQ(std::vector<uint8_t>(media[1].body.begin(), media[1].body.begin() + 2),
            (std::vector<uint8_t>{0x17, 0x00}));
  EXPECT_EQ(media[2].type, 8);
  EXPECT_EQ(media[2].body, (std::vector<uint8_t>{0xAF, 0x00, 0x12, 0x10}));
  uint32_t last[2] = {0, 0};
  bool seen[2] = {false, false};
  for (size_t i = 3; i < media.size(); ++i) {
    const RtmpMessage& m = media[i];
    ASSERT_TRUE(IsVideoFrame(m) || IsAudioFrame(m)) << "message " << i;
    const int stream = m.type == 9 ? 0 : 1;
    if (stream == 0 && !seen[0]) {
      EXPECT_EQ(m.body[0], 0x17) << "the first picture is a key frame";
    }
    if (seen[stream]) {
      EXPECT_GE(m.timestamp, last[stream]) << "message " << i;
    }
    seen[stream] = true;
    last[stream] = m.timestamp;
  }
}

// What the server recorded at |path| holds H.264 and AAC and decodes cleanly.
void ExpectH264AndAacThatDecode(const std::string& path) {
  const std::string streams = media_probe::Streams(path);
  EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << path << "\n" << streams;
  EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << path << "\n" << streams;
  EXPECT_EQ(media_probe::DecodeErrors(path), "") << path;
}

// SIGPIPE at its default action (ending the process) while it lives, as in a host that never
// touched it: a write to a vanished server must not reach the process.
class DefaultSigpipe {
 public:
  DefaultSigpipe() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    set_ = sigaction(SIGPIPE, &default_action, &original_) == 0;
  }
  ~DefaultSigpipe() {
    if (set_)
      sigaction(SIGPIPE, &original_, nullptr);
  }
  bool set() const { return set_; }

 private:
  struct sigaction original_ {};
  bool set_ = false;
};

class RtmpPublishTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!NginxServer::Available())
      GTEST_SKIP() << "nginx with the RTMP module is not installed";
    EngineTest::SetUp();
    std::lock_guard<std::mutex> hold(g_log.mutex);
    g_log.urls.clear();
    g_log.url_times.clear();
    g_log.opened.clear();
    g_log.signals.clear();
  }
  void TearDown() override {
    if (tavlin_ && instance_)
      tavlin_->StopProducer(instance_);
    engine_.Terminate();
    EngineTest::TearDown();
  }

  // A fixture movie source as the background picture, producing 15 pictures/s.
  void StartPictures() {
    tavlin_ = std::make_unique<FixturePlugin>("Tavlin.so");
    ASSERT_TRUE(tavlin_->ok());
    instance_ = StartFixtureMovie(engine_, *tavlin_, u"fixture_publish.mp4");
    ASSERT_NE(instance_, nullptr);
  }

  void RegisterAll() {
    engine_.outputs().RegUrlChangeFunc(OnUrl);
    engine_.outputs().RegSignalFunc(OnSignal);
    engine_.outputs().OpenUrlFunc(OnOpen);
  }

  CRtmpProcessThread* Publisher() { return engine_.outputs().publisher(); }

  int32_t Publishing() {
    int32_t publishing = 0, recording = 0, muted = 0;
    engine_.GetStatus(&publishing, &recording, &muted);
    return publishing;
  }

  std::unique_ptr<FixturePlugin> tavlin_;
  void* instance_ = nullptr;
};

TEST_F(RtmpPublishTest, NoUrlsStartNothing) {
  EXPECT_TRUE(engine_.outputs().SetRtmpPublishUrl(nullptr, nullptr, nullptr));
  EXPECT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
  EXPECT_EQ(Publishing(), 0);
  ASSERT_NE(Publisher(), nullptr);  // created, as a callback registration would
  EXPECT_FALSE(Publisher()->HasThread());
  EXPECT_EQ(engine_.outputs().publishing()->video_encoder(), nullptr);
  engine_.outputs().StopPublish();
  EXPECT_EQ(engine_.outputs().publishing(), nullptr);
  engine_.outputs().StopPublish();  // nothing left: nothing happens
}

// Formats the encoders cannot open are refused by StartPublish with their creation codes, before
// any thread starts.
TEST_F(RtmpPublishTest, RefusesFormatsItCannotEncode) {
  struct Case {
    const char* name;
    int32_t width, height, rate, sample_rate, bits, channels, expected;
  };
  const Case cases[] = {
      {"rate0", 480, 360, 0, 44100, 16, 2, VELMORA_PUBLISH_NO_VIDEO_ENCODER},
      {"odd_size", 641, 481, 15, 44100, 16, 2, VELMORA_PUBLISH_NO_VIDEO_ENCODER},
      {"audio_huge", 480, 360, 15, 384000, 32, 64, VELMORA_PUBLISH_NO_MIXER},
      {"audio_odd_rate", 480, 360, 15, 44000, 16, 2, VELMORA_PUBLISH_NO_AUDIO_ENCODER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.Terminate();
    engine_.SetGlobalVideoFormat(c.width, c.height, c.rate);
    engine_.SetGlobalAudioFormat(c.sample_rate, c.bits, c.channels);
    EXPECT_TRUE(
        engine_.outputs().SetRtmpPublishUrl(u"rtmp://127.0.0.1:1/live/none", nullptr, nullptr));
    EXPECT_EQ(engine_.outputs().StartPublish(), c.expected);
    EXPECT_EQ(Publishing(), 0);
    if (engine_.outputs().publishing()) {
      EXPECT_FALSE(Publisher()->HasThread());
      EXPECT_EQ(engine_.outputs().publishing()->video_encoder(), nullptr);
    }
    engine_.outputs().StopPublish();
  }
  engine_.Terminate();
  engine_.SetGlobalVideoFormat(480, 360, 15);
  engine_.SetGlobalAudioFormat(44100, 16, 2);
  engine_.outputs().SetRtmpPublishUrl(nullptr, nullptr, nullptr);
}

// Publishing and recording at once, each with its own encoders: the publisher's session opens
// with the metadata and both headers, what nginx recorded is H.264 at the encode size and AAC
// and decodes cleanly, and the recording is whole too.
TEST_F(RtmpPublishTest, PublishArrivesInOrderAndDecodesWhileRecording) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  RtmpTap tap(nginx.port());
  ASSERT_TRUE(tap.Start());
  StartPictures();
  const std::string url = tap.Url();
  const std::string recording =
      ::testing::TempDir() + "rtmp_publish_" + std::to_string(getpid()) + ".flv";
  RegisterAll();
  ASSERT_TRUE(
      engine_.outputs().SetRtmpPublishUrl(base::UTF8ToUTF16(url).c_str(), nullptr, nullptr));
  ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
  EXPECT_EQ(Publishing(), 1);
  ASSERT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(recording).c_str()), VELMORA_RECORD_OK);
  EXPECT_NE(engine_.outputs().recording()->video_encoder(),
            engine_.outputs().publishing()->video_encoder());

  ASSERT_TRUE(WaitFor([&] { return Count(tap.Messages(0), IsVideoFrame) >= 30; }, 15000));
  // Every message left from where the encoder's packet was queued (or where the header was
  // built): librtmp's chunk header went into the headroom, and no body was copied on the way.
  ASSERT_NE(Publisher(), nullptr);
  EXPECT_GE(Publisher()->messages_sent(), 33);
  EXPECT_EQ(Publisher()->bodies_copied(), 0);
  engine_.outputs().StopRecord();
  engine_.outputs().StopPublish();
  EXPECT_EQ(Publishing(), 0);
  nginx.Stop();  // closes the recording

  {
    std::lock_guard<std::mutex> hold(g_log.mutex);
    EXPECT_EQ(g_log.urls, std::vector<std::string>{url});
    EXPECT_EQ(g_log.opened, std::vector<int>{1});
    ASSERT_FALSE(g_log.signals.empty());
    EXPECT_EQ(g_log.signals.back(), -1);
  }
  std::string error;
  std::vector<RtmpMessage> messages = tap.Messages(0, &error);
  EXPECT_EQ(error, "");
  CheckSession(messages);
  EXPECT_GE(Count(messages, IsAudioFrame), 10u);

  const std::string streams = media_probe::Streams(nginx.RecordPath());
  EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
  EXPECT_NE(streams.find("width=480\nheight=360"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams;
  EXPECT_EQ(media_probe::DecodeErrors(nginx.RecordPath()), "");
  EXPECT_EQ(media_probe::DecodeErrors(recording), "");
  std::remove(recording.c_str());
}

// Ending a publishing chain drains it: every picture and sound block written to the rings before
// Stop reaches the server (what the encoders still held back included) before the connection
// closes, and Stop returns within moments. Counted on the wire and in what nginx recorded.
TEST_F(RtmpPublishTest, StopDrainsEveryComposedPictureToTheServer) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  RtmpTap tap(nginx.port());
  ASSERT_TRUE(tap.Start());
  constexpr int kWidth = 320, kHeight = 240, kRate = 15, kPictures = 30;
  CFrameRing video_ring(15, kWidth * kHeight * 3);
  CFrameRing audio_ring(400, 4096);
  auto publisher = std::make_unique<CRtmpProcessThread>();
  publisher->SetUrls({tap.Url("drain")});
  COutputChain chain(COutputChain::Kind::kPublishing, std::move(publisher));
  OutputFormat format;
  format.video.output_width = format.video.encode_width = kWidth;
  format.video.output_height = format.video.encode_height = kHeight;
  format.video.frame_rate = kRate;
  format.video.average_bitrate = true;
  format.video.bitrate_kbps = 400;
  ASSERT_EQ(chain.CreateEncoders(&video_ring, &audio_ring, format), COutputChain::kOk);
  chain.Start();
  ASSERT_TRUE(WaitFor([&] { return tap.SessionCount() == 1; }, 10000));

  // Pictures in real time with a moving pattern (so x264 has work and holds pictures back), and
  // sound blocks of 1024 sample frames.
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3);
  std::vector<int16_t> block(2048, 0);
  const Clock::time_point start = Clock::now();
  int pictures = 0, blocks = 0;
  while (pictures < kPictures) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (pictures * 1000 / kRate <= elapsed) {
      for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>((i * 7 + pictures * 13 + (i >> 9)) & 0xFF);
      video_ring.Write(base::TickCount(), 24, picture.data(), static_cast<int>(picture.size()));
      ++pictures;
    }
    if (blocks * 1024 * 1000 / 44100 <= elapsed) {
      for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(((i + blocks * 2048) % 100) * 300 - 15000);
      audio_ring.Write(base::TickCount(), 0, reinterpret_cast<uint8_t*>(block.data()), 4096);
      ++blocks;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const Clock::time_point stop_start = Clock::now();
  chain.Stop();
  const double stop_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - stop_start).count();
  std::printf("publishing chain drained and stopped in %.0f ms\n", stop_ms);
  EXPECT_LT(stop_ms, 1500.0);
  nginx.Stop();  // closes the recording

  std::vector<RtmpMessage> messages = tap.Messages(0);
  CheckSession(messages);
  EXPECT_EQ(Count(messages, IsVideoFrame), static_cast<size_t>(kPictures));
  // The AAC encoder adds a unit for its delay.
  EXPECT_GE(Count(messages, IsAudioFrame), static_cast<size_t>(blocks));
  const std::string counts = media_probe::Run(
      "ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets -of "
      "csv=p=0 '" +
      nginx.RecordPath("drain") + "'");
  EXPECT_NE(counts.find("video," + std::to_string(kPictures)), std::string::npos) << counts;
  EXPECT_EQ(media_probe::DecodeErrors(nginx.RecordPath("drain")), "");
}

// The same through the capture plug-ins' virtual camera and microphone, when they are built.
TEST_F(RtmpPublishTest, PublishesFromTheVirtualDevices) {
  std::string skip;
  if (!StartVirtualDevices(engine_, &skip)) {
    if (!skip.empty())
      GTEST_SKIP() << skip;
    return;
  }

  NginxServer nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  RtmpTap tap(nginx.port());
  ASSERT_TRUE(tap.Start());
  engine_.outputs().SetRtmpPublishUrl(base::UTF8ToUTF16(tap.Url()).c_str(), nullptr, nullptr);
  ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
  const bool enough = WaitFor([&] { return Count(tap.Messages(0), IsVideoFrame) >= 20; }, 15000);
  engine_.outputs().StopPublish();
  engine_.Terminate();
  nginx.Stop();
  ASSERT_TRUE(enough);
  CheckSession(tap.Messages(0));
  ExpectH264AndAacThatDecode(nginx.RecordPath());
}

// Three URLs of which only the third listens: two failed attempts, then the URL-change callback
// with the third and open-URL 1. After the server vanishes, rounds start again from the first
// URL, and the open-URL callback reports each failed round with 0.
TEST_F(RtmpPublishTest, FailsOverToTheThirdUrlAndStartsFromTheFirstAgain) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  StartPictures();
  const std::string first = "rtmp://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/live/a";
  const std::string second = "rtmp://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/live/b";
  const std::string third = nginx.Url();
  RegisterAll();
  engine_.outputs().SetRtmpPublishUrl(base::UTF8ToUTF16(first).c_str(),
                                      base::UTF8ToUTF16(second).c_str(),
                                      base::UTF8ToUTF16(third).c_str());
  ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
  ASSERT_TRUE(WaitFor([] { return UrlCount() == 1; }, 10000));
  EXPECT_EQ(Publisher()->connect_attempts(), 3);
  {
    std::lock_guard<std::mutex> hold(g_log.mutex);
    EXPECT_EQ(g_log.urls, std::vector<std::string>{third});
    EXPECT_EQ(g_log.opened, std::vector<int>{1});
  }
  // Let pictures flow, then take the server away and bring it back.
  ASSERT_TRUE(WaitFor([] { return SignalCount(0) > 0; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  nginx.Kill();
  ASSERT_TRUE(WaitFor([] { return SignalCount(-1) >= 3; }, 10000));
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  ASSERT_TRUE(WaitFor([] { return UrlCount() == 2; }, 10000));
  // Every round tried the URLs from the first: the third connects only as the third of a round.
  EXPECT_EQ(Publisher()->connect_attempts() % 3, 0) << Publisher()->connect_attempts();
  engine_.outputs().StopPublish();
  std::lock_guard<std::mutex> hold(g_log.mutex);
  EXPECT_EQ(g_log.urls, (std::vector<std::string>{third, third}));
  EXPECT_EQ(g_log.opened.front(), 1);
  EXPECT_EQ(g_log.opened.back(), 1);
  EXPECT_GE(std::count(g_log.opened.begin(), g_log.opened.end(), 0), 1);
}

// The server is killed (SIGKILL) mid-stream and started again on the same port, a few times over.
// Each time the signal callback reports -1, the publisher connects again soon after the server
// listens, resends the metadata and both headers, and the host process (SIGPIPE at its default
// action) lives on without growing in threads or descriptors. What nginx recorded after the last
// restart decodes.
TEST_F(RtmpPublishTest, SurvivesTheServerKilledAndRestarted) {
  DefaultSigpipe sigpipe;
  ASSERT_TRUE(sigpipe.set());

  NginxServer nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  RtmpTap tap(nginx.port());
  ASSERT_TRUE(tap.Start());
  StartPictures();
  RegisterAll();
  engine_.outputs().SetRtmpPublishUrl(base::UTF8ToUTF16(tap.Url()).c_str(), nullptr, nullptr);
  ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
  ASSERT_TRUE(WaitFor([&] { return Count(tap.Messages(0), IsVideoFrame) >= 10; }, 15000));
  const size_t threads = CountEntries("/proc/self/task");
  const size_t descriptors = CountEntries("/proc/self/fd");

  // A few cycles keep the suite fast; VELMORA_RTMP_KILL_CYCLES and VELMORA_RTMP_DOWN_MS make a
  // longer run by hand (10 cycles of 3000 ms, say).
  const int cycles = EnvInt("VELMORA_RTMP_KILL_CYCLES", 3);
  const int down_ms = EnvInt("VELMORA_RTMP_DOWN_MS", 1500);
  std::vector<double> reconnect_ms;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const size_t downs = SignalCount(-1);
    const size_t sessions = tap.SessionCount();
    nginx.Kill();
    ASSERT_TRUE(WaitFor([&] { return SignalCount(-1) > downs; }, 10000)) << "cycle " << cycle;
    std::this_thread::sleep_for(std::chrono::milliseconds(down_ms));
    const size_t urls = UrlCount();
    ASSERT_TRUE(nginx.Start()) << nginx.error_log();
    const Clock::time_point listening = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return UrlCount() > urls; }, 10000)) << "cycle " << cycle;
    {
      std::lock_guard<std::mutex> hold(g_log.mutex);
      reconnect_ms.push_back(
          std::chrono::duration<double, std::milli>(g_log.url_times.back() - listening).count());
    }
    // The newest session (the one that reached the restarted server) opens with the headers and
    // carries pictures again.
    ASSERT_TRUE(WaitFor(
        [&] {
          size_t last = tap.SessionCount() - 1;
          return last >= sessions && Count(tap.Messages(last), IsVideoFrame) >= 10;
        },
        15000))
        << "cycle " << cycle;
    CheckSession(tap.Messages(tap.SessionCount() - 1));
  }
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
  engine_.outputs().StopPublish();
  nginx.Stop();
  EXPECT_EQ(media_probe::DecodeErrors(nginx.RecordPath()), "");
  std::string report;
  for (double ms : reconnect_ms) {
    report += std::to_string(static_cast<int>(ms)) + " ";
    // The pause between rounds is at most 750 ms; a reconnection waits at most that after the
    // server listens (plus the connection itself, and slack for a loaded or sanitized build).
    EXPECT_LT(ms, 2000.0);
  }
  RecordProperty("reconnect_after_listening_ms", report);
  std::printf("reconnected after the server listened: %s ms\n", report.c_str());
}

// ---- rtmps: nginx's stream module ends TLS in front of the RTMP server ----

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// A private RTMP server with a TLS front presenting each test certificate on a port of its own,
// and the publisher trusting the test authority.
class RtmpsPublishTest : public RtmpPublishTest {
 protected:
  static void SetUpTestSuite() {
    if (NginxServer::TlsFrontAvailable() && TestCertificates::Available())
      certificates_made_ = certificates_.Make();
  }
  static void TearDownTestSuite() { certificates_.Remove(); }

  void SetUp() override {
    if (!NginxServer::TlsFrontAvailable())
      GTEST_SKIP() << "nginx's stream module is not installed";
    if (!TestCertificates::Available())
      GTEST_SKIP() << "certtool (gnutls-bin) is not installed";
    RtmpPublishTest::SetUp();
    if (IsSkipped())
      return;
    ASSERT_TRUE(certificates_made_) << certificates_.failure;
    ASSERT_TRUE(server_.Start()) << server_.error_log();
    std::vector<NginxServer::TlsListener> listeners;
    for (const char* name : {"right", "other_name", "expired", "untrusted"}) {
      listeners.push_back(
          {FreeLoopbackPort(), certificates_.Certificate(name), certificates_.Key(name)});
      ports_[name] = listeners.back().port;
    }
    front_.ServeTlsFront(server_.port(), listeners);
    ASSERT_TRUE(front_.Start()) << front_.error_log();
    ASSERT_EQ(engine_.outputs().SetTlsCaFile(base::UTF8ToUTF16(certificates_.ca).c_str()),
              VELMORA_SETTING_OK);
  }

  void TearDown() override {
    base::SetLogSink(nullptr, nullptr);
    RtmpPublishTest::TearDown();
  }

  std::string Url(const std::string& certificate, const std::string& key) {
    return "rtmps://127.0.0.1:" + std::to_string(ports_[certificate]) + "/live/" + key;
  }

  // Size of what the RTMP server has recorded of |key| so far.
  int64_t Recorded(const std::string& key) {
    struct stat info;
    return stat(server_.RecordPath(key).c_str(), &info) == 0 ? info.st_size : 0;
  }

  // The engine's log, kept while a test runs (the sink is called from the publisher's thread).
  static void KeepLog(int /*level*/, const char* component, const char* message, void* user) {
    auto* log = static_cast<RtmpsPublishTest*>(user);
    std::lock_guard<std::mutex> hold(log->log_mutex_);
    log->log_.append(component).append(": ").append(message).append("\n");
  }
  void StartLog() {
    {
      std::lock_guard<std::mutex> hold(log_mutex_);
      log_.clear();
    }
    base::SetLogSink(KeepLog, this);
  }
  std::string Log() {
    std::lock_guard<std::mutex> hold(log_mutex_);
    return log_;
  }

  static TestCertificates certificates_;
  static bool certificates_made_;
  NginxServer server_;
  NginxServer front_;
  std::map<std::string, int> ports_;
  std::mutex log_mutex_;
  std::string log_;
};

TestCertificates RtmpsPublishTest::certificates_;
bool RtmpsPublishTest::certificates_made_ = false;

// Each wrong certificate refuses its URL with the reason in the log, and the next URL of the list
// (the right certificate) is published to. The refused URL's stream never reaches the RTMP server
// and its key is never logged. What the server recorded through TLS decodes as H.264 and AAC.
TEST_F(RtmpsPublishTest, RefusesEachWrongCertificateAndPublishesToTheNextUrl) {
  struct Case {
    const char* certificate;
    const char* reason;
  };
  const Case cases[] = {
      {"other_name", "the server's certificate does not match the host 127.0.0.1"},
      {"expired", "the server's certificate has expired"},
      {"untrusted", "the server's certificate is not trusted"},
  };
  StartPictures();
  size_t connections = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.certificate);
    const std::string refused_key = std::string("refusedkey_") + c.certificate;
    const std::string right_key = std::string("right_after_") + c.certificate;
    const std::string refused = Url(c.certificate, refused_key);
    const std::string right = Url("right", right_key);
    {
      std::lock_guard<std::mutex> hold(g_log.mutex);
      g_log.urls.clear();
    }
    RegisterAll();  // StopPublish lets go of the callbacks
    StartLog();
    ASSERT_TRUE(engine_.outputs().SetRtmpPublishUrl(base::UTF8ToUTF16(refused).c_str(),
                                                    base::UTF8ToUTF16(right).c_str(), nullptr));
    ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
    ASSERT_TRUE(WaitFor([] { return UrlCount() == 1; }, 15000)) << Log();
    EXPECT_TRUE(WaitFor([&] { return Recorded(right_key) > 20000; }, 15000));
    engine_.outputs().StopPublish();
    base::SetLogSink(nullptr, nullptr);
    {
      std::lock_guard<std::mutex> hold(g_log.mutex);
      EXPECT_EQ(g_log.urls, std::vector<std::string>{right});
    }
    const std::string log = Log();
    const std::string masked =
        "cannot publish to rtmps://127.0.0.1:" + std::to_string(ports_[c.certificate]) +
        "/live/****: ";
    EXPECT_NE(log.find(masked + c.reason), std::string::npos) << log;
    EXPECT_EQ(log.find(refused_key), std::string::npos) << log;
    EXPECT_EQ(log.find(right_key), std::string::npos) << log;
    // The refused handshake went no further than the front: the RTMP server saw one RTMP
    // connection per case (the right URL's), and never the refused stream.
    ++connections;
    const std::string server_log = server_.error_log();
    EXPECT_EQ(Occurrences(server_log, "connect: app='live'"), connections) << server_log;
    EXPECT_NE(server_log.find("name='" + right_key + "'"), std::string::npos) << server_log;
    EXPECT_EQ(server_log.find(refused_key), std::string::npos) << server_log;
    EXPECT_EQ(Recorded(refused_key), 0);
  }
  server_.Stop();  // closes the recordings
  for (const Case& c : cases)
    ExpectH264AndAacThatDecode(server_.RecordPath(std::string("right_after_") + c.certificate));
}

// Without the test authority the publisher trusts the system's store only: the right certificate
// is refused too, and nothing falls back to plain RTMP.
TEST_F(RtmpsPublishTest, TheSystemStoreDoesNotTrustTheTestAuthority) {
  ASSERT_EQ(engine_.outputs().SetTlsCaFile(nullptr), VELMORA_SETTING_OK);
  StartPictures();
  RegisterAll();
  StartLog();
  const std::string url = Url("right", "systemstorekey");
  ASSERT_TRUE(
      engine_.outputs().SetRtmpPublishUrl(base::UTF8ToUTF16(url).c_str(), nullptr, nullptr));
  ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
  ASSERT_TRUE(WaitFor(
      [&] { return engine_.outputs().publishing_state() == velmora::OutputState::kEnded; }, 15000));
  engine_.outputs().StopPublish();
  EXPECT_EQ(UrlCount(), 0u);
  const std::string log = Log();
  EXPECT_NE(log.find("the server's certificate is not trusted"), std::string::npos) << log;
  EXPECT_EQ(log.find("systemstorekey"), std::string::npos) << log;
  EXPECT_EQ(server_.error_log().find("systemstorekey"), std::string::npos);
}

// The TLS front killed mid-publish (SIGPIPE at its default action in the host): the signal
// callback reports the loss, and once the front listens again the publish comes back over TLS
// and what the server recorded after it decodes.
TEST_F(RtmpsPublishTest, ComesBackAfterTheTlsFrontIsKilledAndRestarted) {
  DefaultSigpipe sigpipe;
  ASSERT_TRUE(sigpipe.set());
  StartPictures();
  RegisterAll();
  const std::string url = Url("right", "comeback");
  ASSERT_TRUE(
      engine_.outputs().SetRtmpPublishUrl(base::UTF8ToUTF16(url).c_str(), nullptr, nullptr));
  ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
  ASSERT_TRUE(WaitFor([&] { return Recorded("comeback") > 20000; }, 15000));
  const size_t downs = SignalCount(-1);
  front_.Kill();
  ASSERT_TRUE(WaitFor([&] { return SignalCount(-1) > downs; }, 10000));
  ASSERT_TRUE(front_.Start()) << front_.error_log();
  ASSERT_TRUE(WaitFor([] { return UrlCount() == 2; }, 15000));
  // The server truncates the recording when the stream is published again; it grows anew.
  ASSERT_TRUE(WaitFor([&] { return Recorded("comeback") > 20000; }, 15000));
  engine_.outputs().StopPublish();
  server_.Stop();
  {
    std::lock_guard<std::mutex> hold(g_log.mutex);
    EXPECT_EQ(g_log.urls, (std::vector<std::string>{url, url}));
  }
  ExpectH264AndAacThatDecode(server_.RecordPath("comeback"));
}

// A TLS front that accepted the connection but never answers (stopped): the handshake waits on
// it, and StopPublish still returns after its drain bound (1 s), not the handshake's 10 s limit.
TEST_F(RtmpsPublishTest, StopIsBoundedDuringAStalledHandshake) {
  StartPictures();
  front_.Pause();
  ASSERT_TRUE(engine_.outputs().SetRtmpPublishUrl(
      base::UTF8ToUTF16(Url("right", "stalled")).c_str(), nullptr, nullptr));
  ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
  ASSERT_TRUE(WaitFor([&] { return Publisher()->connect_attempts() == 1; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // into the handshake
  const Clock::time_point start = Clock::now();
  engine_.outputs().StopPublish();
  const double stop_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("stop during a stalled TLS handshake: %.0f ms\n", stop_ms);
  EXPECT_LT(stop_ms, 2000.0);
  front_.Resume();
  EXPECT_EQ(server_.error_log().find("stalled"), std::string::npos);
}

// Mute before publishing: the stream carries the AAC header but no audio frames while video flows;
// unmute and audio frames follow.
TEST_F(RtmpPublishTest, MuteLeavesAudioOutAndUnmuteBringsItBack) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  RtmpTap tap(nginx.port());
  ASSERT_TRUE(tap.Start());
  StartPictures();
  engine_.outputs().SetRtmpMute(true);
  engine_.outputs().SetRtmpPublishUrl(base::UTF8ToUTF16(tap.Url()).c_str(), nullptr, nullptr);
  ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
  ASSERT_TRUE(WaitFor([&] { return Count(tap.Messages(0), IsVideoFrame) >= 20; }, 15000));
  std::vector<RtmpMessage> muted = tap.Messages(0);
  EXPECT_EQ(Count(muted, IsAudioFrame), 0u);
  EXPECT_EQ(Media(muted)[2].body, (std::vector<uint8_t>{0xAF, 0x00, 0x12, 0x10}));

  engine_.outputs().SetRtmpMute(false);
  ASSERT_TRUE(WaitFor([&] { return Count(tap.Messages(0), IsAudioFrame) >= 10; }, 10000));
  engine_.outputs().StopPublish();
  int32_t publishing = 0, recording = 0, muted_status = 1;
  engine_.GetStatus(&publishing, &recording, &muted_status);
  EXPECT_EQ(muted_status, 0);
}

// Registering a callback creates the publisher that StartPublish then uses; StopPublish deletes it
// with its callbacks, so a second publish without registering again calls none of them.
TEST_F(RtmpPublishTest, CallbacksLastUntilStopPublish) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  RtmpTap tap(nginx.port());
  ASSERT_TRUE(tap.Start());
  StartPictures();
  engine_.outputs().RegUrlChangeFunc(nullptr);  // ignored: creates nothing
  EXPECT_EQ(engine_.outputs().publishing(), nullptr);
  engine_.outputs().RegUrlChangeFunc(OnUrl);
  CRtmpProcessThread* registered = Publisher();
  ASSERT_NE(registered, nullptr);
  engine_.outputs().SetRtmpPublishUrl(base::UTF8ToUTF16(tap.Url()).c_str(), nullptr, nullptr);
  ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
  EXPECT_EQ(Publisher(), registered);
  ASSERT_TRUE(WaitFor([] { return UrlCount() == 1; }, 10000));
  engine_.outputs().StopPublish();

  ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
  ASSERT_TRUE(WaitFor([&] { return Count(tap.Messages(1), IsVideoFrame) >= 5; }, 15000));
  engine_.outputs().StopPublish();
  EXPECT_EQ(UrlCount(), 1u);
}

// The merge order of the send loop, on the bytes that reached the server: queues filled before
// the publisher starts, with equal timestamps in both streams. Audio goes first at equal times, and
// the session's times count from its first media message.
TEST_F(RtmpPublishTest, MergeOrderOnTheWire) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  RtmpTap tap(nginx.port());
  ASSERT_TRUE(tap.Start());
  static const uint8_t kSps[] = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xF0, 0x04, 0x4F, 0xCB};
  static const uint8_t kPps[] = {0x68, 0xCB, 0x83, 0xCB, 0x20};
  std::vector<uint8_t> bytes(64 + kMediaPacketHeadroom, 0x33);
  MediaPacket packet{bytes.data() + kMediaPacketHeadroom, 64, kMediaPacketHeadroom, false};

  CRtmpProcessThread publisher;
  publisher.SetUrls({tap.Url("merge")});
  publisher.SetVideoInfo(320, 240, 15);
  publisher.SetAudioInfo(44100, 16, 2, false, false);
  publisher.SetAvcHeaders(kSps, sizeof(kSps), kPps, sizeof(kPps));
  for (uint32_t t : {100u, 200u, 300u})
    ASSERT_TRUE(publisher.PushVideoPacket(packet, t, t == 100));
  for (uint32_t t : {100u, 200u, 300u})
    ASSERT_TRUE(publisher.PushAudioPacket(packet, t));
  publisher.Start();
  ASSERT_TRUE(WaitFor([&] { return Media(tap.Messages(0)).size() >= 9; }, 10000));
  publisher.Stop();
  publisher.Join();

  std::vector<std::string> order;
  std::vector<RtmpMessage> media = Media(tap.Messages(0));
  for (size_t i = 3; i < media.size(); ++i)
    order.push_back((media[i].type == 9 ? "v" : "a") + std::to_string(media[i].timestamp));
  EXPECT_EQ(order, (std::vector<std::string>{"a0", "v0", "a100", "v100", "a200", "v200"}));
  // Media bodies are the FLV prefix and the packet as it was pushed.
  ASSERT_GE(media.size(), 5u);
  EXPECT_EQ(media[3].body.size(), 64u + 2);
  EXPECT_EQ(std::vector<uint8_t>(media[3].body.begin(), media[3].body.begin() + 3),
            (std::vector<uint8_t>{0xAF, 0x01, 0x33}));
  EXPECT_EQ(media[4].body.size(), 64u + 5);
  EXPECT_EQ(std::vector<uint8_t>(media[4].body.begin(), media[4].body.begin() + 6),
            (std::vector<uint8_t>{0x17, 0x01, 0x00, 0x00, 0x00, 0x33}));
}

// A publisher pushing large pictures to a server that stops reading (SIGSTOP): once its socket is
// full the send blocks, the queue fills to its limit, and Stop still ends the thread within 2 s.
// While the server is gone (killed), reconnection rounds are paced: the process uses next to no
// CPU.
TEST_F(RtmpPublishTest, StopReturnsOnAStalledServerAndRoundsDoNotSpin) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  static const uint8_t kSps[] = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xF0, 0x04, 0x4F, 0xCB};
  static const uint8_t kPps[] = {0x68, 0xCB, 0x83, 0xCB, 0x20};
  std::vector<uint8_t> picture(256 * 1024 + kMediaPacketHeadroom, 0x11);
  MediaPacket packet{picture.data() + kMediaPacketHeadroom, 256 * 1024, kMediaPacketHeadroom,
                     false};
  std::vector<uint8_t> block(100 + kMediaPacketHeadroom, 0x22);
  MediaPacket sound{block.data() + kMediaPacketHeadroom, 100, kMediaPacketHeadroom, false};

  for (const bool stalled : {true, false}) {
    CRtmpProcessThread publisher;
    publisher.SetUrls({nginx.Url("stall")});
    publisher.SetVideoInfo(320, 240, 15);
    publisher.SetAudioInfo(44100, 16, 2, false, false);
    publisher.SetAvcHeaders(kSps, sizeof(kSps), kPps, sizeof(kPps));
    publisher.Start();
    ASSERT_TRUE(WaitFor([&] { return publisher.connections() == 1; }, 10000));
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
    push_for(300);
    if (stalled) {
      nginx.Pause();
      // The socket fills and the send blocks; the queue then grows past its second and drops.
      ASSERT_TRUE(WaitFor(
          [&] {
            push_for(20);
            return publisher.pictures_dropped() > 0;
          },
          20000));
      const Clock::time_point start = Clock::now();
      publisher.Stop();
      publisher.Join();
      const double stop_ms =
          std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      std::printf("stop with the server stalled: %.0f ms\n", stop_ms);
      EXPECT_LT(stop_ms, 2000.0);
      nginx.Resume();
      nginx.Kill();
      ASSERT_TRUE(nginx.Start()) << nginx.error_log();
    } else {
      nginx.Kill();
      // Sends fail once the server is gone; rounds of attempts follow.
      ASSERT_TRUE(WaitFor(
          [&] {
            push_for(20);
            return publisher.connect_attempts() >= 3;
          },
          10000));
      timespec cpu_start, cpu_end;
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_start);
      const int attempts = publisher.connect_attempts();
      std::this_thread::sleep_for(std::chrono::seconds(3));
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_end);
      const double cpu_ms = (cpu_end.tv_sec - cpu_start.tv_sec) * 1000.0 +
                            (cpu_end.tv_nsec - cpu_start.tv_nsec) / 1e6;
      const int rounds = publisher.connect_attempts() - attempts;
      std::printf("server down 3 s: %.1f ms CPU, %d connection attempts\n", cpu_ms, rounds);
      EXPECT_LT(cpu_ms, 150.0);
      EXPECT_LE(rounds, 8);  // paced at up to 750 ms, not thousands
      EXPECT_GE(rounds, 1);
      const Clock::time_point start = Clock::now();
      publisher.Stop();
      publisher.Join();
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));  // a pause is cut short
    }
  }
}

}  // namespace
