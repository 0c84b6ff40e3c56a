// Copyright the Velmora authors.

#include "plugins/media/tests/media_test_support.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

namespace media_test {

namespace {

// A flat picture whose luma steps up by 40 every second, and a 440 Hz tone.
std::string Sources(double seconds) {
  // Builds the ffmpeg input arguments shared by the media with pictures, ending in a space so that
  // codec options can be appended. With seconds 5, both the picture and the tone get d=5.0 and
  // duration=5.0. The luma expression gives 20 in second 0 and 180 in second 4, which is what
  // SecondShown reads back.
  char text[512];
  std::snprintf(text, sizeof(text),
                "-f lavfi -i \"color=c=black:s=%dx%d:r=%d:d=%.1f,format=gray,"
                "geq=lum='20+40*floor(T)',format=yuv420p\" "
                "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=%.1f\" ",
                kWidth, kHeight, kFramesPerSecond, seconds, seconds);
  return text;
}

// Called only through MediaFile, so each kind of media is made at most once per test program.
std::string Make(Media media) {
  switch (media) {
    case Media::kMp4:
      // -g 25 asks for a key picture every 25 frames, which is one per second at kFramesPerSecond.
      return picture_test::MakeWithFfmpeg(
          "media.mp4", Sources(5) + "-c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac -ac 2");
    case Media::kWebm:
      return picture_test::MakeWithFfmpeg(
          "media.webm", Sources(3) + "-c:v libvpx-vp9 -deadline realtime -c:a libopus -ac 2");
    case Media::kMp3:
      return picture_test::MakeWithFfmpeg(
          "sound.mp3", "-f lavfi -i sine=frequency=440:duration=3 -c:a libmp3lame");
    case Media::kWav:
      return ToneFile("sound.wav", 440, 3);
    case Media::kVideoOnly:
      return picture_test::MakeWithFfmpeg("silent.mp4", Sources(3) + "-an -c:v libx264");
    case Media::kShortMp4:
      return picture_test::MakeWithFfmpeg(
          "short.mp4", Sources(2) + "-c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2");
    case Media::kTruncated: {
      // Reuses the cached 5 s MP4 rather than making a second one, and gives up with an empty path
      // when that file could not be made.
      const std::string whole = MediaFile(Media::kMp4);
      if (whole.empty())
        return "";
      std::ifstream in(whole, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string path = picture_test::ScratchFile("truncated.mp4");
      // Keeps bytes.size() / 2 bytes, rounded down, so a 1001-byte file gives 500 bytes. The
      // temporary stream is destroyed at the end of this statement, which closes the file before
      // the path is returned.
      std::ofstream(path, std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
      return path;
    }
    case Media::kFakeMp4: {
      const std::string path = picture_test::ScratchFile("fake.mp4");
      std::ofstream(path) << "This is a text file, not a film.\n";
      return path;
    }
  }
  // Reached only for a value outside the enumerators.
  return "";
}

}  // namespace

std::string MediaFile(Media media) {
  // A failed make is stored as an empty path, so later calls return that empty path without
  // running ffmpeg again.
  static std::map<Media, std::string> made;  // the tests run on one thread
  auto found = made.find(media);
  if (found != made.end())
    return found->second;
  const std::string path = Make(media);
  made[media] = path;
  return path;
}

std::string ToneFile(const std::string& name, int frequency_hz, double seconds) {
  static std::map<std::string, std::string> made;  // the tests run on one thread
  auto found = made.find(name);
  if (found != made.end())
    return found->second;
  char text[256];
  std::snprintf(
      text, sizeof(text),
      "-f lavfi -i sine=frequency=%d:sample_rate=44100:duration=%.2f -ac 2 -c:a pcm_s16le",
      frequency_hz, seconds);
  // The cache is keyed by name alone, so a later call with the same name returns the first file
  // whatever frequency or length it asks for.
  return made[name] = picture_test::MakeWithFfmpeg(name, text);
}

int SecondShown(const std::vector<uint8_t>& bottom_up_bgr) {
  if (bottom_up_bgr.empty())
    return -1;
  double sum = 0;
  for (uint8_t value : bottom_up_bgr)
    sum += value;
  // Padding bytes are zero: average over the pixel bytes only.
  const double pixels = static_cast<double>(kWidth) * kHeight * 3;
  const double rgb = sum / pixels;
  // The gray levels survive the trip through limited-range YUV and back to RGB.
  const double second = (rgb - 20.0) / 40.0;
  const double nearest = std::round(second);
  // A mean of 112 gives 2.3, which is more than 0.25 from 2 and is rejected.
  if (std::fabs(second - nearest) > 0.25 || nearest < 0)
    return -1;
  return static_cast<int>(nearest);
}

double Rms(const uint8_t* pcm, int bytes) {
  // An odd trailing byte is ignored, and fewer than 2 bytes give 0.
  const int samples = bytes / 2;
  if (samples == 0)
    return 0;
  double sum = 0;
  for (int i = 0; i < samples; ++i) {
    // Casting to int16_t restores the sign, so the bytes 0x00, 0x80 give -32768.
    const int16_t v = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    sum += static_cast<double>(v) * v;
  }
  return std::sqrt(sum / samples);
}

}  // namespace media_test
