// Copyright the Velmora authors.
// The tags of a short recording from the fixture sources, compared with a golden list
// (recording_golden.txt beside this file): the type, time, size and key flag of every tag, so that
// a change to the pipeline's timing, order or encoding shows as a diff.
//
// The recording: an engine of its own, 160x120 at 15 frames/s with the overlays off, a fixture
// image source as the background and a fixture music source alone on the mix. The test hands them
// 2 s of pictures (a pattern moving one step each picture) and of 4096-byte sound blocks (the
// fixture's continuous tone), each stamped with a time of its own plan and handed over when that
// time has come, waiting each time until the engine took what it was given. Their content and
// times are fixed, so what the encoders make of them is too.
//
// The list is in time order (ties: script, video, audio). The file interleaves the two streams by
// the merge of whatever the two encoder threads have handed over at that moment, which depends on
// the machine's scheduling; each stream's own order is the file's.
//
// To regenerate the list after an intended change: VELMORA_UPDATE_GOLDEN=1 ctest -R
// RecordingGoldenTest (or run engine_unittests with that filter); it writes the file in the source
// tree instead of comparing, and the diff goes with the change that caused it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/tick_count.h"
#include "base/utf16.h"
#include "engine/compose/overlay_clock.h"
#include "engine/control/engine.h"
#include "engine/testing/flv_file_reader.h"
#include "engine/testing/wait_for.h"
#include "standins/fixtures/fixture_control_client.h"
#include "velmora.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kPictures = 30;  // 2 s at 15 frames/s
constexpr int kBlocks = 86;    // 2 s of 1024 sample frames at 44100 Hz
constexpr double kPictureMs = 1000.0 / 15;
constexpr double kBlockMs = 1024 * 1000.0 / 44100;

const char kGoldenFile[] = VELMORA_GOLDEN_DIR "/recording_golden.txt";

// A bottom-up 24-bit picture: diagonal stripes moved |step| pixels sideways.
std::vector<uint8_t> Stripes(int step) {
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &picture[(static_cast<size_t>(y) * kWidth + x) * 3];
      const int band = ((x + y + step * 3) / 8) % 4;
      p[0] = static_cast<uint8_t>(40 + band * 50);
      p[1] = static_cast<uint8_t>(200 - band * 40);
      p[2] = static_cast<uint8_t>((x * 2 + step) & 0xFF);
    }
  }
  return picture;
}

// One line per tag: "<type> <time> <data size> <key>" (key: 1 for a video key frame, else 0).
std::string Line(const flv_test::Tag& tag) {
  const char* type = tag.type == 9 ? "video" : tag.type == 8 ? "audio" : "script";
  const bool key = tag.type == 9 && !tag.body.empty() && (tag.body[0] >> 4) == 1;
  std::ostringstream line;
  line << type << " " << tag.timestamp << " " << tag.body.size() << " " << (key ? 1 : 0);
  return line.str();
}

std::vector<std::string> ReadGolden() {
  std::vector<std::string> lines;
  std::ifstream in(kGoldenFile);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#')
      lines.push_back(line);
  }
  return lines;
}

class RecordingGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override { SetOverlayClockForTesting({nullptr, NoCalendarTime}); }
  void TearDown() override { SetOverlayClockForTesting({}); }

  // One recording on an engine of its own; its tag lines in time order, or nothing when the
  // machine stalled so long (over half a second) that an encoder passed an item over, as it must.
  std::optional<std::vector<std::string>> RecordOnce() {
    velmora::Engine engine;
    images_.Reset();
    music_.Reset();
    engine.SetGlobalVideoFormat(kWidth, kHeight, 15);
    engine.pipeline().SetLogoImageVisible(false);
    EXPECT_EQ(engine.adders().AddVideoImageSource(u"bg", u"bg"), 0);
    EXPECT_EQ(engine.adders().AddAudioTavlin(u"tone", u"tone"), 0);
    EXPECT_TRUE(engine.sources().StartSource(u"bg"));
    EXPECT_TRUE(engine.sources().StartSource(u"tone"));
    void* picture_source = images_.FindInstance(u"bg");
    void* sound_source = music_.FindInstance(u"tone");
    EXPECT_EQ(engine.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
    EXPECT_EQ(engine.pipeline().SetAudioOutput(u"tone", 1), 0);
    const std::string path =
        ::testing::TempDir() + "recording_golden_" + std::to_string(getpid()) + ".flv";
    if (engine.outputs().StartRecord(base::UTF8ToUTF16(path).c_str()) != VELMORA_RECORD_OK) {
      ADD_FAILURE() << "the recording did not start";
      return std::nullopt;
    }
    CEncoderLoop* video = engine.outputs().recording()->video_encoder();
    CEncoderLoop* audio = engine.outputs().recording()->audio_encoder();

    // Pictures and blocks in the order of their planned times, each handed over once that time
    // has come (an encoder passes over what is more than half a second old, and a time not yet
    // come would count as older than that), then waited for until its encoder took it.
    const uint32_t start = base::TickCount() + 20;
    int pictures = 0, blocks = 0;
    while (pictures < kPictures || blocks < kBlocks) {
      const uint32_t picture_at = start + static_cast<uint32_t>(pictures * kPictureMs);
      const uint32_t block_at = start + static_cast<uint32_t>(blocks * kBlockMs);
      const bool picture_next =
          pictures < kPictures && (blocks >= kBlocks || picture_at <= block_at);
      const uint32_t at = picture_next ? picture_at : block_at;
      while (static_cast<int32_t>(base::TickCount() - at) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      bool taken = false;
      if (picture_next) {
        const std::vector<uint8_t> picture = Stripes(pictures);
        images_.PushPicture(picture_source, kWidth, kHeight, 24, picture.data(), at);
        ++pictures;
        taken = WaitFor([&] { return video->items_taken() == pictures; }, kTakeWait);
      } else {
        music_.PushPcm(sound_source, nullptr, 4096, at);
        ++blocks;
        taken = WaitFor([&] { return audio->items_taken() == blocks; }, kTakeWait);
      }
      if (!taken) {
        engine.outputs().StopRecord();
        std::remove(path.c_str());
        return std::nullopt;
      }
    }
    engine.outputs().StopRecord();

    std::string error;
    std::vector<flv_test::Tag> tags = flv_test::ParseTags(flv_test::ReadFile(path), &error);
    std::remove(path.c_str());
    EXPECT_EQ(error, "");
    std::stable_sort(tags.begin(), tags.end(), [](const flv_test::Tag& a, const flv_test::Tag& b) {
      auto rank = [](uint8_t type) { return type == 18 ? 0 : type == 9 ? 1 : 2; };
      return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : rank(a.type) < rank(b.type);
    });
    std::vector<std::string> lines;
    for (const flv_test::Tag& tag : tags)
      lines.push_back(Line(tag));
    return lines;
  }

  // An item that is taken at all is taken within moments; two seconds cover a loaded machine.
  static constexpr std::chrono::milliseconds kTakeWait{2000};

  FixturePlugin images_{"Quilla.so"};
  FixturePlugin music_{"Dorvine.so"};
};

TEST_F(RecordingGoldenTest, TagsOfTheFixtureRecordingMatchTheGoldenList) {
  ASSERT_TRUE(images_.ok() && music_.ok());
  std::optional<std::vector<std::string>> recorded;
  for (int attempt = 1; attempt <= 3 && !recorded; ++attempt) {
    recorded = RecordOnce();
    if (!recorded)
      std::printf("attempt %d: the machine stalled and an item was passed over; again\n", attempt);
  }
  ASSERT_TRUE(recorded) << "three attempts in a row stalled";
  const std::vector<std::string>& lines = *recorded;

  if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream out(kGoldenFile);
    out << "# The tags of the fixture recording of recording_golden_unittest.cc, in time order:\n"
           "# type, time (ms), data size (bytes), key frame. Regenerate with\n"
           "# VELMORA_UPDATE_GOLDEN=1 ctest -R RecordingGoldenTest (see the test).\n"
           "# Times count from the recording's one base, the earlier of its first picture and\n"
           "# first block (planned at the same instant here), so an offset between the streams\n"
           "# is kept; each stream no longer starts at 0 on a base of its own.\n";
    for (const std::string& line : lines)
      out << line << "\n";
    GTEST_SKIP() << "wrote " << kGoldenFile;
  }
  const std::vector<std::string> golden = ReadGolden();
  ASSERT_FALSE(golden.empty()) << kGoldenFile << " is missing";
  // Line by line, so a difference names the tag where it starts.
  for (size_t i = 0; i < std::max(lines.size(), golden.size()); ++i) {
    ASSERT_EQ(i < lines.size() ? lines[i] : "(none)", i < golden.size() ? golden[i] : "(none)")
        << "tag " << i << " differs from " << kGoldenFile;
  }
}

}  // namespace
