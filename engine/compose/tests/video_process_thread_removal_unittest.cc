// Copyright the Velmora authors.
// Sources taken off the output and deleted while the compositor and the mixer keep pulling from
// them. Run under AddressSanitizer and ThreadSanitizer: a source used after its removal returned
// shows up there as a use after free or a race.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/control/engine.h"
#include "engine/testing/engine_test_support.h"
#include "standins/fixtures/fixture_control_client.h"
#include "velmora_engine.h"
#include "velmora_pipeline.h"

namespace {

class CompositorRemovalStressTest : public EngineTest {};

TEST_F(CompositorRemovalStressTest, AddRemoveCyclesWhileBothWorkersRun) {
  FixturePlugin images("Quilla.so");
  FixturePlugin media("Tavlin.so");
  FixturePlugin music("Dorvine.so");
  ASSERT_TRUE(images.ok() && media.ok() && music.ok());
  engine_.SetGlobalVideoFormat(160, 120, 30);
  // A background that keeps the compositor composing, and a music source first on the mix
  // (fed with a backlog every cycle), for the whole test.
  ASSERT_EQ(engine_.adders().AddVideoImageSource(u"bg", u"bg"), 0);
  ASSERT_EQ(engine_.sources().SetVideoFormat(u"bg", 160, 120, 30), 0);
  ASSERT_TRUE(engine_.sources().StartSource(u"bg"));
  FixtureProducerConfig pictures{160, 120, 24, 1000, 0};
  ASSERT_TRUE(images.StartProducer(images.FindInstance(u"bg"), &pictures));
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  ASSERT_EQ(engine_.adders().AddAudioTavlin(u"steady", u"steady"), 0);
  ASSERT_TRUE(engine_.sources().StartSource(u"steady"));
  void* steady = music.FindInstance(u"steady");
  ASSERT_EQ(engine_.pipeline().SetAudioOutput(u"steady", 1), 0);

  for (int cycle = 0; cycle < 200; ++cycle) {
    const std::u16string clip =
        u"clip" + std::u16string(1, static_cast<char16_t>(u'a' + cycle % 26));
    const std::u16string fx = u"fx";
    const std::u16string song = u"song";
    // A media source with picture and sound: picture-in-picture and in the mix.
    ASSERT_EQ(engine_.adders().AddVideoTavlin(clip.c_str()), 0);
    ASSERT_TRUE(engine_.sources().StartSource(clip.c_str()));
    FixtureProducerConfig both{160, 120, 32, 1000, 4096};
    ASSERT_TRUE(media.StartProducer(media.FindInstance(clip.c_str()), &both));
    ASSERT_EQ(engine_.pipeline().SetOutputPipVideo(clip.c_str()), 0);
    // An effect and a second sound source.
    ASSERT_EQ(engine_.adders().AddVideoImageSource(fx.c_str(), fx.c_str()), 0);
    ASSERT_TRUE(engine_.sources().StartSource(fx.c_str()));
    FixtureProducerConfig overlay{160, 120, 32, 1000, 0};
    ASSERT_TRUE(images.StartProducer(images.FindInstance(fx.c_str()), &overlay));
    ASSERT_EQ(engine_.pipeline().AddOutputEffectVideo(fx.c_str()), 0);
    ASSERT_EQ(engine_.adders().AddAudioTavlin(song.c_str(), song.c_str()), 0);
    ASSERT_TRUE(engine_.sources().StartSource(song.c_str()));
    void* song_instance = music.FindInstance(song.c_str());
    ASSERT_EQ(engine_.pipeline().SetAudioOutput(song.c_str(), 1), 0);
    // A backlog of blocks keeps the mixer mixing without naps while the sources go away.
    for (int k = 0; k < 32; ++k) {
      const uint32_t ts = static_cast<uint32_t>(cycle * 100 + k + 1);
      music.PushPcm(steady, nullptr, 4096, ts);
      music.PushPcm(song_instance, nullptr, 4096, ts);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(cycle % 4 * 3));
    // Deleting destroys the plug-in instances right after the removal returned.
    EXPECT_EQ(engine_.adders().DeleteVideoSource(clip.c_str()), 0);
    EXPECT_EQ(engine_.adders().DeleteVideoSource(fx.c_str()), 0);
    EXPECT_EQ(engine_.adders().DeleteAudioSource(song.c_str()), 0);
  }
  // Both workers are still alive and producing.
  std::vector<uint8_t> frame(160 * 120 * 4);
  uint32_t ts = 0;
  int format = 0;
  bool got_frame = false;
  for (int i = 0; i < 400 && !got_frame; ++i) {
    int size = static_cast<int>(frame.size());
    got_frame = engine_.GetResultImage(&ts, &format, frame.data(), &size, 0) > 0;
    if (!got_frame)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(got_frame);
  engine_.Terminate();
  EXPECT_EQ(engine_.pipeline().compositor(), nullptr);
  EXPECT_EQ(engine_.pipeline().mixer(), nullptr);
}

}  // namespace
