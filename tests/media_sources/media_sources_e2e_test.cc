// Copyright the Velmora authors.
// The media plug-ins (Tavlin.so, Dorvine.so, Ysolde.so) behind the engine's own exports: a film
// as the background, a second film as picture-in-picture, music mixed in and two sound effects
// played over it, recorded; ffmpeg decodes the recording, its composed picture is checked and
// kept as a PNG under build/artefacts/, and its sound is checked for the effects' tones.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "engine/testing/media_probe.h"
#include "plugins/media/tests/media_test_support.h"
#include "velmora.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::u16string U16(const std::string& text) {
  return base::UTF8ToUTF16(text);
}

// A flat picture of |colour| for |seconds|, no sound.
std::string Film(const std::string& name, const std::string& colour, const std::string& codec) {
  return picture_test::MakeWithFfmpeg(
      name, "-f lavfi -i color=c=" + colour + ":s=320x240:r=15:d=8 -an -c:v " + codec);
}

// Decodes |path|'s sound as mono 16-bit PCM at 44.1 kHz.
std::vector<int16_t> DecodeSound(const std::string& path) {
  const std::string raw = picture_test::ScratchFile("recorded.pcm");
  if (!picture_test::Run("ffmpeg -nostdin -v error -y -i '" + path +
                         "' -vn -ac 1 -ar 44100 -f s16le '" + raw + "'"))
    return {};
  std::vector<int16_t> samples;
  FILE* file = std::fopen(raw.c_str(), "rb");
  if (file == nullptr)
    return {};
  int16_t chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 2, 4096, file)) > 0)
    samples.insert(samples.end(), chunk, chunk + n);
  std::fclose(file);
  return samples;
}

// Power of |frequency_hz| in |count| samples from |first| (Goertzel), relative to the power of
// all the samples.
double BandShare(const std::vector<int16_t>& samples,
                 size_t first,
                 size_t count,
                 double frequency_hz) {
  const double w = 2 * M_PI * frequency_hz / 44100.0;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0, total = 0;
  for (size_t i = first; i < first + count && i < samples.size(); ++i) {
    const double x = samples[i];
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
    total += x * x;
  }
  const double band = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return total > 0 ? band / (total * static_cast<double>(count) / 2) : 0;
}

// The first 100 ms window (as a sample index) where |frequency_hz| carries at least a tenth of
// the sound; -1 when none does.
long FirstWindowWith(const std::vector<int16_t>& samples, double frequency_hz) {
  const size_t window = 4410;
  for (size_t first = 0; first + window <= samples.size(); first += window / 2) {
    if (BandShare(samples, first, window, frequency_hz) > 0.1)
      return static_cast<long>(first);
  }
  return -1;
}

TEST(MediaSourcesE2ETest, RecordsFilmsPictureInPictureMusicAndEffects) {
  const std::string background = Film("background.mp4", "blue", "libx264");
  const std::string inset = Film("inset.webm", "lime", "libvpx-vp9 -deadline realtime");
  const std::string music = media_test::ToneFile("music.wav", 300, 2);
  const std::string low_effect = media_test::ToneFile("effect_low.wav", 2000, 0.4);
  const std::string high_effect = media_test::ToneFile("effect_high.wav", 3100, 0.4);
  for (const std::string& made : {background, inset, music, low_effect, high_effect})
    ASSERT_FALSE(made.empty());
  const std::string recording = picture_test::ScratchFile("composition.flv");

  SetGlobalVideoFormat(kWidth, kHeight, 15);
  SetGlobalAudioFormat(44100, 16, 2);
  ASSERT_EQ(AddVideoTavlin(U16(background).c_str()), 0);
  ASSERT_EQ(AddVideoTavlin(U16(inset).c_str()), 0);
  ASSERT_TRUE(StartSource(U16(background).c_str()));
  ASSERT_TRUE(StartSource(U16(inset).c_str()));
  ASSERT_EQ(SetOutputBackgroundVideo(U16(background).c_str()), 0);
  ASSERT_EQ(SetOutputPipVideo(U16(inset).c_str()), 0);

  // The music first: the first source on the mix sets its pace.
  ASSERT_EQ(AddAudioTavlin(u"music", U16(music).c_str()), 0);
  ASSERT_EQ(SetPlayingMode(u"music", 1), 0);  // the one file again and again
  ASSERT_TRUE(StartSource(u"music"));
  ASSERT_EQ(SetAudioOutput(u"music", 1), 0);
  ASSERT_EQ(AddYsolde(u"low", U16(low_effect).c_str()), 0);
  ASSERT_EQ(AddYsolde(u"high", U16(high_effect).c_str()), 0);
  ASSERT_EQ(SetAudioOutput(u"low", 1), 0);
  ASSERT_EQ(SetAudioOutput(u"high", 1), 0);

  ASSERT_EQ(StartRecord(U16(recording).c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_EQ(PlayAudioEffect(u"low", U16(low_effect).c_str()), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_EQ(PlayAudioEffect(u"high", U16(high_effect).c_str()), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  StopRecord();
  Terminate();

  EXPECT_EQ(media_probe::DecodeErrors(recording), "");
  const std::string streams = media_probe::Streams(recording);
  EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams;

  // One composed frame as a PNG for people, and its pixels for the test.
  mkdir(VELMORA_ARTEFACTS, 0755);
  const std::string png = std::string(VELMORA_ARTEFACTS) + "/media_sources_composition.png";
  ASSERT_TRUE(picture_test::Run("ffmpeg -nostdin -v error -y -ss 2 -i '" + recording +
                                "' -frames:v 1 '" + png + "'"));
  const auto frames = picture_test::DecodeWithFfmpeg(png, "bgr24", kWidth, kHeight, 1);
  ASSERT_EQ(frames.size(), 1u);
  auto pixel = [&](int x, int y) { return frames[0].data() + (y * kWidth + x) * 3; };
  const uint8_t* middle = pixel(200, 200);  // background: blue
  EXPECT_GT(middle[0], 200);
  EXPECT_LT(middle[1], 60);
  EXPECT_LT(middle[2], 60);
  const uint8_t* corner = pixel(kWidth - 100, kHeight - 80);  // picture-in-picture: green
  EXPECT_LT(corner[0], 60);
  EXPECT_GT(corner[1], 200);
  EXPECT_LT(corner[2], 60);

  // The music throughout, the low effect, then the high one.
  const std::vector<int16_t> sound = DecodeSound(recording);
  ASSERT_GT(sound.size(), 44100u * 3);
  EXPECT_GT(BandShare(sound, 44100 / 2, 4410, 300), 0.5);
  const long low = FirstWindowWith(sound, 2000);
  const long high = FirstWindowWith(sound, 3100);
  EXPECT_GE(low, 0);
  EXPECT_GT(high, low);
  EXPECT_GT(high - low, 44100 / 2);  // played a second apart
  std::remove(recording.c_str());
}

}  // namespace
