// Copyright the Velmora authors.
// Media the media plug-in tests play, made by ffmpeg at test time in the scratch folder (each
// file once per test program), and how a test reads the second burnt into their pictures.

#ifndef PLUGINS_MEDIA_TESTS_MEDIA_TEST_SUPPORT_H_
#define PLUGINS_MEDIA_TESTS_MEDIA_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/picture/tests/picture_test_support.h"

namespace media_test {

// Picture size of the test media with pictures (odd rows of 24-bit pixels need padding).
constexpr int kWidth = 66;
constexpr int kHeight = 38;
constexpr int kFramesPerSecond = 25;

enum class Media {
  kMp4,        // H.264 + AAC, 5 s
  kWebm,       // VP9 + Opus, 3 s
  kMp3,        // sound only, 3 s
  kWav,        // sound only, 3 s
  kVideoOnly,  // H.264 without sound, 3 s
  kShortMp4,   // H.264 + AAC, 2 s
  kTruncated,  // the first half of an MP4 whose index sits at its end
  kFakeMp4,    // a text file named .mp4
};

// The file, made on first use; empty when ffmpeg failed.
std::string MediaFile(Media media);

// A sound file of |seconds| of a sine of |frequency_hz| (WAV, 44.1 kHz stereo) named |name|,
// made on the first call for that name.
std::string ToneFile(const std::string& name, int frequency_hz, double seconds);

// The second of the media a picture of the test media shows: its grey level is 20 + 40 x second,
// the whole picture flat. -1 when the picture does not look like one of them.
int SecondShown(const std::vector<uint8_t>& bottom_up_bgr);

// Root mean square of 16-bit little-endian samples.
double Rms(const uint8_t* pcm, int bytes);

}  // namespace media_test

#endif  // PLUGINS_MEDIA_TESTS_MEDIA_TEST_SUPPORT_H_
