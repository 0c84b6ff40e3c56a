// Copyright the Velmora authors.
// Quilla.so loaded from the test program's folder as the engine loads it, with pictures made by
// ffmpeg at test time and checked against ffmpeg's own decoding of the same files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/picture/bitmap.h"
#include "plugins/picture/tests/picture_test_support.h"

namespace {

using picture_test::MakeWithFfmpeg;
using picture_test::Pulled;

constexpr int kWidth = 37;  // odd, so 24-bit rows carry padding
constexpr int kHeight = 21;

class QuillaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin_.Load("Quilla.so")); }

  // An instance made with the creation list [path] (the adder's way); null when refused.
  void* Create(const std::string& path) {
    const std::u16string file = base::UTF8ToUTF16(path);
    const char16_t* items[] = {file.c_str()};
    const VelmoraFileList list = {items, 1};
    return plugin_.CreateInstance(&list);
  }

  std::string Playing(void* inst) {
    char16_t out[VELMORA_DEVICE_TEXT_CAPACITY] = {};
    plugin_.GetPlayingFile(inst, out);
    return base::UTF16ToUTF8(out);
  }

  capture_test::Plugin plugin_;
};

struct FileCase {
  const char* name;
  const char* ffmpeg_arguments;  // input and options; the output path is appended
  int bits;
  int tolerance;  // per channel against ffmpeg's decoding (lossy JPEG decoders differ slightly)
};

// A picture with a gradient and a partly transparent region (where the format has alpha).
const char kPattern[] =
    "-f lavfi -i \"color=c=black:s=37x21,format=rgba,"
    "geq=r='X*7':g='Y*12':b='(X+Y)*4':a='if(lt(X,12),255,if(lt(X,24),96,0))'\" -frames:v 1";

class QuillaFileTest : public QuillaTest, public ::testing::WithParamInterface<FileCase> {};

// Depth, size and every pixel against ffmpeg's decoding; alpha kept where the file has it.
TEST_P(QuillaFileTest, DeliversThePictureAsDecoded) {
  const FileCase& c = GetParam();
  const std::string path = MakeWithFfmpeg(c.name, std::string(kPattern) + " " + c.ffmpeg_arguments);
  ASSERT_FALSE(path.empty());
  void* inst = Create(path);
  if (inst == nullptr && std::strstr(c.name, ".webp") != nullptr)
    GTEST_SKIP() << "gdk-pixbuf has no WebP loader here";
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(plugin_.Start(inst));
  uint32_t timestamp = 0;
  Pulled got;
  ASSERT_TRUE(picture_test::PullNext(plugin_, inst, &timestamp, &got));
  plugin_.Stop(inst);
  int32_t width = 0, height = 0, rate = 0;
  plugin_.GetVideoFormat(inst, &width, &height, &rate);
  plugin_.Destroy(inst);

  EXPECT_EQ(got.bits, c.bits);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  EXPECT_EQ(rate, 25);
  const int bytes = c.bits / 8;
  const int stride = picture::PaddedStride(kWidth, c.bits);
  ASSERT_EQ(got.data.size(), static_cast<size_t>(stride * kHeight));
  const auto reference =
      picture_test::DecodeWithFfmpeg(path, c.bits == 32 ? "bgra" : "bgr24", kWidth, kHeight, 1);
  ASSERT_EQ(reference.size(), 1u);
  int worst = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* ours = picture_test::PixelFromTop(got.data, stride, kHeight, bytes, x, y);
      const uint8_t* theirs = reference[0].data() + (static_cast<size_t>(y) * kWidth + x) * bytes;
      const bool transparent = bytes == 4 && theirs[3] == 0;
      for (int k = 0; k < bytes; ++k) {
        if (transparent && k < 3)
          continue;  // the colour under alpha 0 is not defined
        worst = std::max(worst, std::abs(ours[k] - theirs[k]));
      }
    }
  }
  EXPECT_LE(worst, c.tolerance);
  if (c.bits == 32) {  // the three alpha levels of the pattern arrive as they are
    EXPECT_EQ(picture_test::PixelFromTop(got.data, stride, kHeight, 4, 0, 0)[3], 255);
    EXPECT_EQ(picture_test::PixelFromTop(got.data, stride, kHeight, 4, 15, 3)[3], 96);
    EXPECT_EQ(picture_test::PixelFromTop(got.data, stride, kHeight, 4, 30, 9)[3], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats,
    QuillaFileTest,
    ::testing::Values(FileCase{"alpha.png", "-pix_fmt rgba", 32, 0},
                      FileCase{"opaque.jpg", "-pix_fmt yuvj444p -q:v 2", 24, 3},
                      FileCase{"plain.bmp", "-pix_fmt bgr24", 24, 0},
                      FileCase{"palette.gif", "-pix_fmt rgb8", 24, 0},
                      FileCase{"lossless.webp", "-pix_fmt yuva420p -lossless 1", 32, 0}),
    [](const ::testing::TestParamInfo<FileCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == '.')
          ch = '_';
      return name;
    });

// Files that are not pictures: refused at creation (the adder then returns its loading-failure
// code) and, added to an existing list, left out with a report.
TEST_F(QuillaTest, RefusesFilesThatDoNotDecode) {
  const std::string good =
      MakeWithFfmpeg("good.png", "-f lavfi -i color=c=red:s=16x16 -frames:v 1");
  ASSERT_FALSE(good.empty());
  const std::string corrupt = picture_test::ScratchFile("corrupt.png");
  const std::string fake = picture_test::ScratchFile("fake.png");
  // The good file's header and half its data.
  ASSERT_TRUE(picture_test::Run("head -c 60 '" + good + "' > '" + corrupt + "'"));
  ASSERT_TRUE(picture_test::Run("echo 'not a picture at all' > '" + fake + "'"));
  const std::string missing = picture_test::ScratchFile("missing.png");

  for (const std::string& bad : {corrupt, fake, missing}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Create(bad), nullptr) << bad;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(bad), std::string::npos);
  }

  void* inst = Create(good);
  ASSERT_NE(inst, nullptr);
  for (const std::string& bad : {corrupt, fake, missing}) {
    const std::u16string file = base::UTF8ToUTF16(bad);
    ::testing::internal::CaptureStderr();
    plugin_.AddSourceFile(inst, file.c_str());
    plugin_.SetPlayingFile(inst, file.c_str());
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Quilla: " + bad), std::string::npos) << report;
    EXPECT_EQ(Playing(inst), good);  // never listed, never shown
  }
  plugin_.Destroy(inst);
}

// A picture wider than 3840 but of fewer pixels than the largest frame (a panorama strip) is
// delivered scaled down to fit 3840 x 2160, keeping its aspect.
TEST_F(QuillaTest, HugePictureIsFittedOnce) {
  const std::string huge =
      MakeWithFfmpeg("huge.png", "-f lavfi -i color=c=white:s=7680x200 -frames:v 1");
  ASSERT_FALSE(huge.empty());
  void* inst = Create(huge);
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(plugin_.Start(inst));
  uint32_t timestamp = 0;
  Pulled got;
  ASSERT_TRUE(picture_test::PullNext(plugin_, inst, &timestamp, &got));
  int32_t width = 0, height = 0;
  plugin_.GetVideoFormat(inst, &width, &height, nullptr);
  plugin_.Destroy(inst);
  EXPECT_EQ(width, 3840);
  EXPECT_EQ(height, 100);
  EXPECT_EQ(got.data.size(), static_cast<size_t>(picture::PaddedStride(3840, 24) * 100));
}

// The decoded pictures of a slideshow and its delivery ring stay within the decode budget: a
// picture that would take them over it is refused with the reason, and the others play on.
TEST_F(QuillaTest, ASlideshowStaysWithinTheDecodeBudget) {
  std::vector<std::string> files;
  for (const char* colour : {"red", "lime", "blue"}) {
    files.push_back(
        MakeWithFfmpeg(std::string("uhd_") + colour + ".png",
                       std::string("-f lavfi -i color=c=") + colour + ":s=3840x2160 -frames:v 1"));
    ASSERT_FALSE(files.back().empty());
  }
  void* inst = Create(files[0]);
  ASSERT_NE(inst, nullptr);
  plugin_.AddSourceFile(inst, base::UTF8ToUTF16(files[1]).c_str());
  ::testing::internal::CaptureStderr();
  plugin_.SetPlayingFile(inst, base::UTF8ToUTF16(files[2]).c_str());
  const std::string said = ::testing::internal::GetCapturedStderr();
  // 3840 x 2160 at 24 bits is 24.9 MB: two pictures and three ring slots fit in 128 MiB, a third
  // picture does not.
  EXPECT_NE(said.find(files[2] + ": 3 pictures would hold 149.3 MB of decoded pictures, over the "
                                 "128 MiB a source may hold"),
            std::string::npos)
      << said;
  EXPECT_EQ(Playing(inst), files[0]);
  plugin_.SetPlayingFile(inst, base::UTF8ToUTF16(files[1]).c_str());
  EXPECT_EQ(Playing(inst), files[1]);
  plugin_.Destroy(inst);
}

// Three pictures in a slideshow of 300 ms at 50 pictures per second: the shown picture moves on
// every 300 ms (by the pictures' timestamps) in list order and wraps; the pictures keep coming
// at the set rate between changes.
TEST_F(QuillaTest, SlideshowChangesAtItsInterval) {
  const std::map<std::string, std::vector<uint8_t>> colours = {
      {"red", {0, 0, 255}}, {"lime", {0, 255, 0}}, {"blue", {255, 0, 0}}};
  std::vector<std::string> order = {"red", "lime", "blue"};
  void* inst = nullptr;
  for (const std::string& colour : order) {
    const std::string path =
        MakeWithFfmpeg(colour + ".png", "-f lavfi -i color=c=" + colour + ":s=8x8 -frames:v 1");
    ASSERT_FALSE(path.empty());
    if (inst == nullptr) {
      inst = Create(path);
      ASSERT_NE(inst, nullptr);
    }
    plugin_.AddSourceFile(inst, base::UTF8ToUTF16(path).c_str());  // the first one is a no-op
  }
  plugin_.SetCycleType(inst, 300);
  plugin_.SetVideoFormat(inst, 0, 0, 50);
  ASSERT_TRUE(plugin_.Start(inst));

  // (timestamp, colour index) of every picture for a little over three changes.
  std::vector<std::pair<uint32_t, int>> seen;
  uint32_t timestamp = 0;
  while (seen.size() < 60) {
    Pulled got;
    ASSERT_TRUE(picture_test::PullNext(plugin_, inst, &timestamp, &got));
    ASSERT_EQ(got.bits, 24);
    int index = -1;
    for (size_t k = 0; k < order.size(); ++k)
      if (std::equal(got.data.begin(), got.data.begin() + 3, colours.at(order[k]).begin(),
                     [](uint8_t a, uint8_t b) { return std::abs(a - b) <= 8; }))
        index = static_cast<int>(k);  // ffmpeg's colour source goes through YUV: nearly exact
    ASSERT_NE(index, -1);
    seen.emplace_back(got.timestamp, index);
  }
  plugin_.Stop(inst);
  plugin_.Destroy(inst);

  std::vector<uint32_t> changes;
  for (size_t i = 1; i < seen.size(); ++i) {
    if (seen[i].second != seen[i - 1].second) {
      EXPECT_EQ(seen[i].second, (seen[i - 1].second + 1) % 3) << "out of list order";
      changes.push_back(seen[i].first);
    }
  }
  ASSERT_GE(changes.size(), 2u);
  for (size_t i = 1; i < changes.size(); ++i) {
    // Changes fall on deliveries 20 ms apart, a little later when the machine is busy; the
    // slideshow keeps its own rhythm, so a late change does not delay the next.
    EXPECT_NEAR(static_cast<double>(changes[i] - changes[i - 1]), 300.0, 60.0);
  }
  EXPECT_NEAR(static_cast<double>(changes.back() - changes.front()) / (changes.size() - 1), 300.0,
              25.0);
  // The rate between changes: 60 pictures over their time span at about 20 ms each (the puller
  // may miss one when the ring moves on, so the mean is checked, not each step).
  const double mean_ms = static_cast<double>(seen.back().first - seen.front().first) / 59.0;
  EXPECT_NEAR(mean_ms, 20.0, 6.0);
}

}  // namespace
