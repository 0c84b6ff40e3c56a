// Copyright the Velmora authors.
// The network stream source end to end: this process's engine publishes a red film with a
// 440 Hz tone to a private nginx RTMP server; a second engine process (media_net_player) plays
// the stream as picture-in-picture over a blue film and records its output. The inset is red,
// the tone reaches the second engine's mix, and when nginx is killed and started again the
// stream comes back in the second engine (its log says so, and the tone is heard again).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "base/utf16.h"
#include "engine/testing/media_probe.h"
#include "plugins/media/tests/media_test_support.h"
#include "tests/rtmp/nginx_server.h"
#include "velmora.h"

namespace {

std::u16string U16(const std::string& text) {
  return base::UTF8ToUTF16(text);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The 440 Hz share of the sound of |path| between |from_s| and |to_s| seconds (Goertzel over
// the mono 44.1 kHz decoding).
double ToneShare(const std::string& path, double from_s, double to_s) {
  const std::string raw = picture_test::ScratchFile("net.pcm");
  char range[64];
  std::snprintf(range, sizeof(range), "-ss %.2f -t %.2f", from_s, to_s - from_s);
  if (!picture_test::Run("ffmpeg -nostdin -v error -y " + std::string(range) + " -i '" + path +
                         "' -vn -ac 1 -ar 44100 -f s16le '" + raw + "'"))
    return 0;
  const std::string bytes = ReadFile(raw);
  const size_t count = bytes.size() / 2;
  if (count == 0)
    return 0;
  const double coefficient = 2 * std::cos(2 * M_PI * 440 / 44100.0);
  double s1 = 0, s2 = 0, total = 0;
  for (size_t i = 0; i < count; ++i) {
    const double x = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
    total += x * x;
  }
  const double band = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return total > 0 ? band / (total * static_cast<double>(count) / 2) : 0;
}

// The pixel of |path|'s picture at |at_s| seconds, (x, y) from the top left, as B, G, R.
std::vector<int> PixelAt(const std::string& path, double at_s, int x, int y) {
  const std::string png = picture_test::ScratchFile("net_frame.png");
  char seek[32];
  std::snprintf(seek, sizeof(seek), "-ss %.2f", at_s);
  if (!picture_test::Run("ffmpeg -nostdin -v error -y " + std::string(seek) + " -i '" + path +
                         "' -frames:v 1 '" + png + "'"))
    return {};
  const auto frames = picture_test::DecodeWithFfmpeg(png, "bgr24", 640, 480, 1);
  if (frames.size() != 1)
    return {};
  const uint8_t* p = frames[0].data() + (y * 640 + x) * 3;
  return {p[0], p[1], p[2]};
}

TEST(MediaNetE2ETest, SecondEnginePlaysThePublishedStreamAndGetsItBack) {
  if (!NginxServer::Available())
    GTEST_SKIP() << "nginx with the RTMP module is not installed";
  const std::string red = picture_test::MakeWithFfmpeg(
      "published.mp4",
      "-f lavfi -i color=c=red:s=320x240:r=15:d=40 -f lavfi -i sine=frequency=440:duration=40 "
      "-c:v libx264 -g 15 -c:a aac -ac 2");
  const std::string blue = picture_test::MakeWithFfmpeg(
      "local.mp4", "-f lavfi -i color=c=blue:s=320x240:r=15:d=40 -an -c:v libx264");
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(blue.empty());

  NginxServer nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();
  const std::string url = nginx.Url("net");

  // The first engine: the red film with its tone, published.
  SetGlobalVideoFormat(320, 240, 15);
  SetGlobalAudioFormat(44100, 16, 2);
  ASSERT_EQ(AddVideoTavlin(U16(red).c_str()), 0);
  ASSERT_TRUE(StartSource(U16(red).c_str()));
  ASSERT_EQ(SetOutputBackgroundVideo(U16(red).c_str()), 0);
  ASSERT_TRUE(SetRtmpPublishUrl(U16(url).c_str(), nullptr, nullptr));
  ASSERT_EQ(StartPublish(), VELMORA_PUBLISH_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  // The second engine, in a process of its own, for 14 s.
  const std::string recording = picture_test::ScratchFile("net_player.flv");
  const std::string out = picture_test::ScratchFile("net_player.out");
  const std::string log = picture_test::ScratchFile("net_player.log");
  const std::string player = base::ProgramFolder() + "/media_net_player";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("VELMORA_LOG", "info", 1);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(log.c_str(), "w", stderr))
      _exit(2);
    execl(player.c_str(), player.c_str(), blue.c_str(), url.c_str(), recording.c_str(), "14",
          static_cast<char*>(nullptr));
    _exit(3);
  }

  // The server goes away for a second while both engines play.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  nginx.Kill();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(nginx.Start()) << nginx.error_log();

  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  StopPublish();
  Terminate();
  nginx.Stop();

  const std::string said = ReadFile(out);
  const std::string logged = ReadFile(log);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said << logged;
  EXPECT_NE(said.find("added 0"), std::string::npos) << said;
  EXPECT_NE(logged.find("dropped"), std::string::npos) << logged;
  EXPECT_NE(logged.find("is back"), std::string::npos) << logged;

  EXPECT_EQ(media_probe::DecodeErrors(recording), "");
  // The inset is the first engine's red picture; the background the second one's blue.
  const std::vector<int> inset = PixelAt(recording, 3, 640 - 100, 480 - 80);
  ASSERT_EQ(inset.size(), 3u);
  EXPECT_LT(inset[0], 80);
  EXPECT_LT(inset[1], 80);
  EXPECT_GT(inset[2], 180);
  const std::vector<int> middle = PixelAt(recording, 3, 200, 200);
  ASSERT_EQ(middle.size(), 3u);
  EXPECT_GT(middle[0], 180);
  // The stream's tone in the mix before the drop, and back for a good part of the last four
  // seconds (how soon after the restart depends on the machine's load).
  EXPECT_GT(ToneShare(recording, 1, 3), 0.3);
  EXPECT_GT(ToneShare(recording, 10, 14), 0.1) << logged;
}

}  // namespace
