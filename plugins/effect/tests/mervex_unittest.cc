// Copyright the Velmora authors.
// Mervex.so loaded from the test program's folder as the engine loads it: an animated GIF and a
// numbered PNG sequence made by ffmpeg at test time, checked frame by frame against ffmpeg's
// decoding of the same files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/picture/bitmap.h"
#include "plugins/picture/tests/picture_test_support.h"

namespace {

using picture_test::MakeWithFfmpeg;
using picture_test::Pulled;

constexpr int kWidth = 32;
constexpr int kHeight = 16;

// Three frames: the left half opaque red, then green, then blue; the right half transparent.
const char kFrames[] =
    "-f lavfi -i \"color=c=black:s=32x16:r=10:d=0.3,format=rgba,"
    "geq=r='255*eq(N,0)':g='255*eq(N,1)':b='255*eq(N,2)':a='255*lt(X,16)'\"";

class MervexTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin_.Load("Mervex.so")); }

  void* Create(const std::string& path) {
    const std::u16string file = base::UTF8ToUTF16(path);
    const char16_t* items[] = {file.c_str()};
    const VelmoraFileList list = {items, 1};
    return plugin_.CreateInstance(&list);
  }

  // Pulls |count| pictures and matches each against |reference| (top-down BGRA frames): the
  // index of the matching frame and the picture's timestamp. Colour is compared where the
  // reference is not transparent; alpha everywhere.
  std::vector<std::pair<uint32_t, int>>
  PullAndMatch(void* inst, size_t count, const std::vector<std::vector<uint8_t>>& reference) {
    std::vector<std::pair<uint32_t, int>> seen;
    uint32_t timestamp = 0;
    const int stride = picture::PaddedStride(kWidth, 32);
    while (seen.size() < count) {
      Pulled got;
      if (!picture_test::PullNext(plugin_, inst, &timestamp, &got)) {
        ADD_FAILURE() << "no picture";
        break;
      }
      EXPECT_EQ(got.bits, 32);
      if (got.data.size() != static_cast<size_t>(stride * kHeight)) {
        ADD_FAILURE() << "picture of " << got.data.size() << " bytes";
        break;
      }
      int match = -1;
      for (size_t f = 0; f < reference.size() && match < 0; ++f) {
        bool same = true;
        for (int y = 0; y < kHeight && same; ++y) {
          for (int x = 0; x < kWidth && same; ++x) {
            const uint8_t* ours = picture_test::PixelFromTop(got.data, stride, kHeight, 4, x, y);
            const uint8_t* theirs = reference[f].data() + (static_cast<size_t>(y) * kWidth + x) * 4;
            same = ours[3] == theirs[3] && (theirs[3] == 0 || (std::abs(ours[0] - theirs[0]) <= 1 &&
                                                               std::abs(ours[1] - theirs[1]) <= 1 &&
                                                               std::abs(ours[2] - theirs[2]) <= 1));
          }
        }
        if (same)
          match = static_cast<int>(f);
      }
      EXPECT_NE(match, -1) << "a picture that is none of the frames";
      seen.emplace_back(got.timestamp, match);
    }
    return seen;
  }

  // Frame changes go 0, 1, 2, 0, ... and come |interval_ms| apart on average.
  static void ExpectInOrder(const std::vector<std::pair<uint32_t, int>>& seen,
                            int frames,
                            double interval_ms) {
    std::vector<uint32_t> changes;
    for (size_t i = 1; i < seen.size(); ++i) {
      if (seen[i].second != seen[i - 1].second) {
        EXPECT_EQ(seen[i].second, (seen[i - 1].second + 1) % frames) << "out of order at " << i;
        changes.push_back(seen[i].first);
      }
    }
    ASSERT_GE(changes.size(), static_cast<size_t>(frames + 1)) << "did not loop";
    // Frames fall on the effect's own clock, so one late wake-up of a busy machine does not
    // move the next: the mean step is the frame time.
    const double mean_ms =
        static_cast<double>(changes.back() - changes.front()) / (changes.size() - 1);
    EXPECT_NEAR(mean_ms, interval_ms, interval_ms * 0.15);
  }

  capture_test::Plugin plugin_;
};

struct AnimationCase {
  const char* name;
  const char* ffmpeg_options;  // after the three frames; the output path is appended
};

class MervexAnimationTest : public MervexTest,
                            public ::testing::WithParamInterface<AnimationCase> {};

// An animation file plays its frames in order at its own frame time (10 centiseconds), looping,
// each picture matching ffmpeg's decoding of that frame, transparency included.
TEST_P(MervexAnimationTest, PlaysItsFramesInOrderWithTransparency) {
  const std::string file =
      MakeWithFfmpeg(GetParam().name, std::string(kFrames) + " " + GetParam().ffmpeg_options);
  ASSERT_FALSE(file.empty());
  const auto reference = picture_test::DecodeWithFfmpeg(file, "bgra", kWidth, kHeight, 3);
  ASSERT_EQ(reference.size(), 3u);
  ASSERT_EQ(reference[0][3], 255);                   // left: opaque
  ASSERT_EQ(reference[0][(kWidth - 1) * 4 + 3], 0);  // right: transparent

  void* inst = Create(file);
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(plugin_.Start(inst));
  const auto seen = PullAndMatch(inst, 9, reference);  // one picture per frame: three loops
  plugin_.Stop(inst);
  plugin_.Destroy(inst);
  ExpectInOrder(seen, 3, 100.0);
}

INSTANTIATE_TEST_SUITE_P(
    Files,
    MervexAnimationTest,
    ::testing::Values(
        AnimationCase{"effect.gif",
                      "-lavfi \"split[a][b];[a]palettegen=reserve_transparent=1[p];"
                      "[b][p]paletteuse=alpha_threshold=128\" -gifflags -offsetting-transdiff"
                      " -loop 0"},
        // Played once by its own count; effects loop all the same.
        AnimationCase{"effect.apng", "-pix_fmt rgba -plays 1"}),
    [](const ::testing::TestParamInfo<AnimationCase>& info) {
      return std::string(info.param.name).substr(7);  // the extension
    });

TEST_F(MervexTest, NumberedSequencePlaysAtTheSetRate) {
  std::string first;
  for (int n = 0; n < 3; ++n) {
    const std::string name = "spark_00" + std::to_string(n) + ".png";
    const std::string path =
        MakeWithFfmpeg(name, std::string(kFrames) + " -vf \"select=eq(n\\," + std::to_string(n) +
                                 ")\" -frames:v 1 -pix_fmt rgba -update 1");
    ASSERT_FALSE(path.empty());
    if (n == 0)
      first = path;
  }
  std::vector<std::vector<uint8_t>> reference;
  for (int n = 0; n < 3; ++n) {
    auto frames = picture_test::DecodeWithFfmpeg(
        picture_test::ScratchFile("spark_00" + std::to_string(n) + ".png"), "bgra", kWidth, kHeight,
        1);
    ASSERT_EQ(frames.size(), 1u);
    reference.push_back(frames[0]);
  }
  void* inst = Create(first);
  ASSERT_NE(inst, nullptr);
  plugin_.SetVideoFormat(inst, 0, 0, 20);  // 50 ms per frame
  ASSERT_TRUE(plugin_.Start(inst));
  const auto seen = PullAndMatch(inst, 9, reference);
  plugin_.Stop(inst);
  plugin_.Destroy(inst);
  ExpectInOrder(seen, 3, 50.0);
}

// A frame of an animated PNG whose data is damaged is passed over with a warning naming the file
// and the frame: the frame before it stays for its time, and the others play as they are.
TEST_F(MervexTest, ADamagedFrameIsPassedOverAndSaid) {
  const std::string good = MakeWithFfmpeg("whole.apng", std::string(kFrames) + " -pix_fmt rgba");
  ASSERT_FALSE(good.empty());
  const auto reference = picture_test::DecodeWithFfmpeg(good, "bgra", kWidth, kHeight, 3);
  ASSERT_EQ(reference.size(), 3u);
  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second frame's data chunk (the first frame is the image data, IDAT): one byte of its
  // compressed data flipped, so its checksum no longer matches.
  const size_t second = bytes.find("fdAT");
  ASSERT_NE(second, std::string::npos);
  bytes[second + 4 + 4 + 2] ^= 0x55;  // past the type and the sequence number
  const std::string damaged = picture_test::ScratchFile("damaged.apng");
  std::ofstream(damaged, std::ios::binary) << bytes;

  ::testing::internal::CaptureStderr();
  void* inst = Create(damaged);
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(plugin_.Start(inst));
  const auto seen = PullAndMatch(inst, 6, reference);  // two loops
  plugin_.Stop(inst);
  plugin_.Destroy(inst);
  const std::string said = ::testing::internal::GetCapturedStderr();
  std::set<int> shown;
  for (const auto& [timestamp, frame] : seen)
    shown.insert(frame);
  EXPECT_EQ(shown, (std::set<int>{0, 2}));
  EXPECT_NE(said.find("Mervex: " + damaged + ": frame 1 does not decode whole"), std::string::npos)
      << said;
}

TEST_F(MervexTest, RefusesWhatDoesNotDecode) {
  const std::string fake = picture_test::ScratchFile("fake.gif");
  ASSERT_TRUE(picture_test::Run("echo 'GIF89a but nothing else' > '" + fake + "'"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Create(fake), nullptr);
  EXPECT_EQ(Create(picture_test::ScratchFile("missing.gif")), nullptr);
  const VelmoraFileList empty = {nullptr, 0};
  EXPECT_EQ(plugin_.CreateInstance(&empty), nullptr);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Mervex: " + fake), std::string::npos) << report;
}

}  // namespace
