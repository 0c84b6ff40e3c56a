// Copyright the Velmora authors.
// The mixer through SetAudioOutput, with fixture plug-ins delivering PCM blocks.

#include <gtest/gtest.h>

#include <climits>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/tick_count.h"
#include "engine/control/engine.h"
#include "engine/mix/audio_mix.h"
#include "engine/mix/audio_process_thread.h"
#include "engine/sources/source.h"
#include "engine/testing/engine_test_support.h"
#include "engine/testing/wait_for.h"
#include "standins/fixtures/fixture_control_client.h"
#include "velmora_engine.h"
#include "velmora_pipeline.h"

namespace {

struct Block {
  uint32_t timestamp = 0;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Pcm(int16_t first, int16_t step) {
  std::vector<uint8_t> block(kMixBlockBytes);
  for (int i = 0; i < kMixBlockBytes / 2; ++i) {
    const auto sample = static_cast<int16_t>(first + step * i);
    std::memcpy(&block[static_cast<size_t>(i) * 2], &sample, 2);
  }
  return block;
}

class MixerPipelineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(music_.ok());
    music_.Reset();
  }

  // A started music source named |name| (its file is the name too) at |volume| percent.
  void* AddMusic(const std::u16string& name, int volume = 100) {
    EXPECT_EQ(engine_.adders().AddAudioTavlin(name.c_str(), name.c_str()), 0);
    EXPECT_TRUE(engine_.sources().SetAudioVolume(name.c_str(), volume));
    EXPECT_TRUE(engine_.sources().StartSource(name.c_str()));
    return music_.FindInstance(name.c_str());
  }

  // The next mixed block after |after|, waiting up to |wait_ms|; no bytes when none came.
  Block NextBlock(uint32_t after, int wait_ms = 5000) {
    Block block;
    std::vector<uint8_t> buffer(kMixBlockBytes);
    for (int waited = 0; waited <= wait_ms; waited += 5) {
      CAudioProcessThread* mixer = engine_.pipeline().mixer();
      uint32_t ts = after;
      int format = -1;
      int size = kMixBlockBytes;
      if (mixer != nullptr && mixer->ring().Read(&ts, &format, buffer.data(), &size, after, 0)) {
        EXPECT_EQ(format, 0);
        EXPECT_EQ(size, kMixBlockBytes);
        block.timestamp = ts;
        block.bytes = buffer;
        return block;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return block;
  }

  FixturePlugin music_{"Dorvine.so"};
};

TEST_F(MixerPipelineTest, SingleSourcePassesThroughUntouched) {
  void* source = AddMusic(u"a", 50);
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"a", 1), 0);
  const auto pcm = Pcm(-30000, 29);
  ASSERT_TRUE(music_.PushPcm(source, pcm.data(), kMixBlockBytes, 5000));
  const Block block = NextBlock(0);
  EXPECT_EQ(block.timestamp, 5000u);
  EXPECT_EQ(block.bytes, pcm);  // neither the volume nor the 0.8 factor
}

TEST_F(MixerPipelineTest, TwoSourcesGoThroughTheFormulaFirstPacing) {
  void* a = AddMusic(u"a", 50);
  void* b = AddMusic(u"b", 100);
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"a", 1), 0);
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"b", 1), 0);
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"a", 1), 0);  // a second time keeps one entry
  EXPECT_EQ(engine_.pipeline().mixer()->Sources().size(), 2u);
  const auto pcm_a = Pcm(-20000, 17), pcm_b = Pcm(25000, -23);
  // The second source's block alone writes nothing: the first one sets the pace.
  ASSERT_TRUE(music_.PushPcm(b, pcm_b.data(), kMixBlockBytes, 800));
  EXPECT_TRUE(NextBlock(0, 150).bytes.empty());
  ASSERT_TRUE(music_.PushPcm(a, pcm_a.data(), kMixBlockBytes, 900));
  const Block block = NextBlock(0);
  EXPECT_EQ(block.timestamp, 900u);
  std::vector<uint8_t> want(kMixBlockBytes, 0);
  MixSamples(want.data(), pcm_a.data(), MixPositions(16, 2), 50);   // 0.8 x 0.5 x a
  MixSamples(want.data(), pcm_b.data(), MixPositions(16, 2), 100);  // A + B - AB
  EXPECT_EQ(block.bytes, want);
}

TEST_F(MixerPipelineTest, SilenceWithoutSources) {
  AddMusic(u"a");
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"a", 0),
            0);  // creates and starts the mixer with an empty mix
  ASSERT_NE(engine_.pipeline().mixer(), nullptr);
  const Block first = NextBlock(0);
  ASSERT_FALSE(first.bytes.empty());
  EXPECT_EQ(first.bytes, std::vector<uint8_t>(kMixBlockBytes, 0));
  const Block second = NextBlock(first.timestamp);
  ASSERT_FALSE(second.bytes.empty());
  EXPECT_EQ(base::TickDiff(second.timestamp, first.timestamp), 23);  // 1024 samples at 44.1 kHz
}

// Silence is paced by its samples on the mixer's clock: after N seconds of that clock the ring
// got exactly the blocks whose first sample is due, stamped with their due times, at any rate.
TEST(MixerSilenceTest, HoldsTheSampleRatesWorthPerSecondOfItsClock) {
  for (const int rate : {22050, 44100, 48000}) {
    SCOPED_TRACE(rate);
    const int64_t kStartMs = (int64_t{1} << 32) - 4000;  // the stretch crosses the 32-bit wrap
    base::ManualMediaClock clock(kStartMs);
    std::unique_ptr<CAudioProcessThread> mixer = CAudioProcessThread::Create(rate, 16, 2);
    ASSERT_NE(mixer, nullptr);
    mixer->SetClock(&clock);
    mixer->Start();
    std::vector<uint32_t> stamps;
    std::vector<uint8_t> buffer(kMixBlockBytes);
    auto read_all = [&] {
      for (;;) {
        uint32_t ts = 0;
        int format = 0;
        int size = kMixBlockBytes;
        if (!mixer->ring().Read(&ts, &format, buffer.data(), &size,
                                stamps.empty() ? 0 : stamps.back(), 0))
          return;
        stamps.push_back(ts);
      }
    };
    // The silent stretch starts at the mixer's first reading of the clock, with its first block.
    ASSERT_TRUE(WaitFor([&] {
      read_all();
      return !stamps.empty();
    }));
    const int kSeconds = 10;
    for (int step = 1; step <= kSeconds * 4; ++step) {
      clock.Advance(250);
      // Blocks n with floor(n x 1024 x 1000 / rate) <= elapsed.
      const int64_t elapsed_ms = int64_t{250} * step;
      const auto due = static_cast<size_t>(((elapsed_ms + 1) * rate + 1024000 - 1) / 1024000);
      ASSERT_TRUE(WaitFor([&] {
        read_all();
        return stamps.size() >= due;
      })) << stamps.size()
          << " of " << due << " at step " << step;
      EXPECT_EQ(stamps.size(), due);
    }
    mixer->Stop();
    mixer->Join();
    for (size_t n = 0; n < stamps.size(); ++n) {
      const uint32_t want = base::ToTick(kStartMs + static_cast<int64_t>(n) * 1024 * 1000 / rate);
      ASSERT_EQ(stamps[n], want == 0 ? 1u : want) << n;
    }
  }
}

// A global audio format no mixer can take (stored unchecked by its setter) is refused when the
// mixer would be made from it, without arithmetic on the wild values.
TEST_F(MixerPipelineTest, RefusesFormatsItCannotMix) {
  AddMusic(u"a");
  const int32_t formats[][3] = {
      {INT_MAX, INT_MAX, INT_MAX}, {0, 0, 0}, {-1, -1, -1}, {384000, 32, 64}, {44100, 24, 2}};
  for (const auto& format : formats) {
    engine_.SetGlobalAudioFormat(format[0], format[1], format[2]);
    EXPECT_EQ(engine_.pipeline().SetAudioOutput(u"a", 1), VELMORA_MIX_NO_MIXER);
    EXPECT_EQ(engine_.pipeline().mixer(), nullptr);
  }
  EXPECT_EQ(MixPositions(INT_MAX, INT_MAX), 0);  // no whole sample frame fits in a block
  engine_.SetGlobalAudioFormat(44100, 16, 2);
  EXPECT_EQ(engine_.pipeline().SetAudioOutput(u"a", 1), VELMORA_MIX_OK);
}

TEST_F(MixerPipelineTest, NamesAndTimestampAdjustment) {
  EXPECT_EQ(engine_.pipeline().SetAudioOutput(u"nobody", 1), -1);
  EXPECT_EQ(engine_.pipeline().SetAudioOutput(nullptr, 1), -1);
  EXPECT_EQ(engine_.pipeline().mixer(), nullptr);
  const struct {
    int32_t in, stored;
  } cases[] = {{7000, 6000}, {6000, 6000}, {-500, -200}, {-200, -200}, {100, 100}, {0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(engine_.pipeline().AdjustAudioTimestamp(c.in), c.stored) << c.in;
  engine_.pipeline().AdjustAudioTimestamp(100);
  void* source = AddMusic(u"a");
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"a", 1), 0);
  ASSERT_TRUE(music_.PushPcm(source, Pcm(1, 1).data(), kMixBlockBytes, 3000));
  EXPECT_EQ(NextBlock(0).timestamp, 3100u);
}

TEST_F(MixerPipelineTest, BlocksOfAnotherLengthAreSkippedAndFinishedSourcesLeave) {
  void* source = AddMusic(u"a");
  for (uint32_t k = 0; k < 20; ++k)  // more than one pass re-reads
    ASSERT_TRUE(music_.PushPcm(source, Pcm(7, 0).data(), 1000, 100 + k));
  const auto pcm = Pcm(-5, 3);
  ASSERT_TRUE(music_.PushPcm(source, pcm.data(), kMixBlockBytes, 200));
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"a", 1), 0);
  const Block block = NextBlock(0);
  EXPECT_EQ(block.timestamp, 200u);
  EXPECT_EQ(block.bytes, pcm);
  EXPECT_TRUE(NextBlock(200, 100).bytes.empty());
  music_.SetFinished(source, true);
  for (int i = 0; i < 400 && !engine_.pipeline().mixer()->Sources().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(engine_.pipeline().mixer()->Sources().empty());
}

TEST_F(MixerPipelineTest, NameInBothTablesMeansTheAudioSource) {
  FixturePlugin images("Quilla.so");
  ASSERT_TRUE(images.ok());
  ASSERT_EQ(engine_.adders().AddVideoImageSource(u"both", u"picture"), 0);
  AddMusic(u"both");
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"both", 1), 0);
  EXPECT_EQ(engine_.pipeline().mixer()->Sources(),
            std::vector<CSource*>{engine_.table().audio()[u"both"].get()});
}

TEST_F(MixerPipelineTest, OffAndOnAgainKeepsTheReadPosition) {
  void* source = AddMusic(u"a");
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"a", 1), 0);
  ASSERT_TRUE(music_.PushPcm(source, Pcm(1, 1).data(), kMixBlockBytes, 4000));
  ASSERT_FALSE(NextBlock(0).bytes.empty());
  CSource* a = engine_.table().audio()[u"a"].get();
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"a", 0), 0);
  uint32_t position = 0;
  ASSERT_TRUE(engine_.pipeline().mixer()->Position(a, &position));
  EXPECT_EQ(position, 4000u);
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"a", 0),
            0);  // off while off: the position is forgotten
  EXPECT_FALSE(engine_.pipeline().mixer()->Position(a, &position));
}

}  // namespace
