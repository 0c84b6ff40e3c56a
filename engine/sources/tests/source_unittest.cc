// Copyright the Velmora authors.
// CSource against the fixture plug-ins: binding, refusals, missing functions, unloading, and the
// fixtures' own pull rules that the engine relies on.

#include "engine/sources/source.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "standins/fixtures/fixture_control_client.h"

namespace {

const VelmoraFileList kEmptyList{nullptr, 0};

TEST(CSourceTest, LoadBindsRequiredAndOptionalNamesAndCreatesOnce) {
  FixturePlugin plexor("Plexor.so");
  ASSERT_TRUE(plexor.ok());
  plexor.Reset();
  CSource source;
  EXPECT_FALSE(source.loaded());
  ASSERT_TRUE(source.Load("Plexor.so", &kEmptyList));
  EXPECT_TRUE(source.loaded());
  EXPECT_NE(source.instance(), nullptr);
  EXPECT_NE(source.Start, nullptr);
  EXPECT_NE(source.GetOneImage, nullptr);
  EXPECT_NE(source.SetAudioVolume, nullptr);
  EXPECT_NE(source.SetTimestampFlag, nullptr);
  EXPECT_EQ(source.SourceType(), VELMORA_SOURCE_VIDEO);
  // A second Load keeps the instance and does not create another one.
  void* first = source.instance();
  EXPECT_TRUE(source.Load("Plexor.so", &kEmptyList));
  EXPECT_EQ(source.instance(), first);
  EXPECT_EQ(plexor.CallCount(nullptr, "CreateInstance"), 1);
  EXPECT_EQ(plexor.InstanceCount(), 1);
}

TEST(CSourceTest, CreationListReachesTheInstance) {
  FixturePlugin tavlin("Tavlin.so");
  ASSERT_TRUE(tavlin.ok());
  tavlin.Reset();
  const char16_t* items[] = {u"/media/a.flv"};
  const VelmoraFileList list{items, 1};
  CSource source;
  ASSERT_TRUE(source.Load("Tavlin.so", &list));
  EXPECT_EQ(tavlin.FindInstance(u"/media/a.flv"), source.instance());
  EXPECT_EQ(source.SourceType(), VELMORA_SOURCE_VIDEO | VELMORA_SOURCE_AUDIO);
}

// Each case: a file the loader must refuse, leaving nothing loaded.
TEST(CSourceTest, RefusesMissingFilesRequiredNamesAndNullInstances) {
  FixturePlugin quilla("Quilla.so");
  ASSERT_TRUE(quilla.ok());
  quilla.Reset();
  quilla.SetCreateFails(true);
  for (const char* file : {"NoSuchPlugin.so", "FixtureNoDestroy.so", "Quilla.so", "../Quilla.so"}) {
    CSource source;
    EXPECT_FALSE(source.Load(file, &kEmptyList)) << file;
    EXPECT_FALSE(source.loaded()) << file;
    EXPECT_EQ(source.instance(), nullptr) << file;
    EXPECT_FALSE(source.load_error().empty()) << file;
    // Nothing bound may be called on a source that failed to load.
    EXPECT_EQ(source.SourceType(), 0);
    EXPECT_FALSE(source.Call(source.Start));
    EXPECT_EQ(source.Start, nullptr);
  }
  quilla.SetCreateFails(false);
  // The refused plug-in never got an instance to destroy.
  EXPECT_EQ(quilla.CallCount(nullptr, "Destroy"), 0);
  EXPECT_EQ(quilla.CallCount(nullptr, "GetSourceType"), 0);
  FixturePlugin no_destroy("FixtureNoDestroy.so");
  ASSERT_TRUE(no_destroy.ok());
  EXPECT_EQ(no_destroy.CallCount(nullptr, "CreateInstance"), 0);
}

TEST(CSourceTest, MissingOptionalFunctionsCountAsZeroAndAreNotCalled) {
  FixturePlugin bare("FixtureRequiredOnly.so");
  ASSERT_TRUE(bare.ok());
  CSource source;
  ASSERT_TRUE(source.Load("FixtureRequiredOnly.so", &kEmptyList));
  EXPECT_EQ(source.Start, nullptr);
  EXPECT_EQ(source.GetAudioVolume, nullptr);
  EXPECT_FALSE(source.Call(source.Start));
  EXPECT_EQ(source.Call(source.GetAudioVolume), 0);
  source.Call(source.Stop);
  uint32_t timestamp = 0;
  int32_t bits = 0, size = 0;
  uint8_t* buffer = nullptr;
  EXPECT_FALSE(source.Call(source.GetOneImage, &timestamp, &bits, &buffer, &size, 0u));
}

TEST(CSourceTest, LackingStartLoadsAndStartReportsFalse) {
  CSource source;
  ASSERT_TRUE(source.Load("FixtureNoStart.so", &kEmptyList));
  EXPECT_EQ(source.Start, nullptr);
  EXPECT_NE(source.Stop, nullptr);
  EXPECT_FALSE(source.Call(source.Start));
  EXPECT_FALSE(source.Call(source.IsRunning));
}

TEST(CSourceTest, UnloadAndDeletionDestroyTheInstanceOnce) {
  FixturePlugin mervex("Mervex.so");
  ASSERT_TRUE(mervex.ok());
  mervex.Reset();
  {
    auto loaded = std::make_unique<CSource>();
    ASSERT_TRUE(loaded->Load("Mervex.so", &kEmptyList));
    std::unique_ptr<IThread> source = std::move(loaded);  // deleted through the common base
    EXPECT_EQ(mervex.InstanceCount(), 1);
  }
  EXPECT_EQ(mervex.InstanceCount(), 0);
  EXPECT_EQ(mervex.CallCount(nullptr, "Destroy"), 1);

  CSource source;
  ASSERT_TRUE(source.Load("Mervex.so", &kEmptyList));
  source.Unload();
  EXPECT_FALSE(source.loaded());
  EXPECT_EQ(source.instance(), nullptr);
  EXPECT_EQ(mervex.CallCount(nullptr, "Destroy"), 2);
  // Pointers stay bound but nothing is called while unloaded.
  EXPECT_NE(source.Start, nullptr);
  EXPECT_FALSE(source.Call(source.Start));
  EXPECT_EQ(mervex.CallCount(nullptr, "Start"), 0);
  // A reload creates a fresh instance.
  ASSERT_TRUE(source.Load("Mervex.so", &kEmptyList));
  EXPECT_EQ(mervex.CallCount(nullptr, "CreateInstance"), 3);
  source.Unload();
  source.Unload();
  EXPECT_EQ(mervex.CallCount(nullptr, "Destroy"), 3);
}

// The fixture's picture pulls follow the contract the compositor and the preview exports use.
TEST(FixturePullTest, PicturesFollowTimestampAgeAndSizeRules) {
  FixturePlugin plexor("Plexor.so");
  ASSERT_TRUE(plexor.ok());
  CSource source;
  ASSERT_TRUE(source.Load("Plexor.so", &kEmptyList));
  void* inst = source.instance();
  uint32_t timestamp = 0;
  int32_t bits = 0;
  std::vector<uint8_t> storage(4 * 2 * 4);
  uint8_t* buffer = storage.data();
  int32_t size = static_cast<int32_t>(storage.size());
  ASSERT_TRUE(plexor.PushPicture(inst, 4, 2, 24, nullptr, 100));
  // Not running: nothing.
  EXPECT_FALSE(source.Call(source.GetOneImage, &timestamp, &bits, &buffer, &size, 0u));
  EXPECT_EQ(timestamp, 0u);
  ASSERT_TRUE(source.Call(source.Start));
  ASSERT_TRUE(plexor.PushPicture(inst, 4, 2, 32, nullptr, 200));
  ASSERT_TRUE(source.Call(source.GetOneImage, &timestamp, &bits, &buffer, &size, 0u));
  EXPECT_EQ(timestamp, 100u);
  EXPECT_EQ(bits, 24);
  EXPECT_EQ(size, 24);  // rows of 12 bytes
  EXPECT_EQ(storage[5], plexor.PatternByte(100, 5));
  // Too small: the timestamp moves on, the size tells what is needed.
  size = 8;
  EXPECT_FALSE(source.Call(source.GetOneImage, &timestamp, &bits, &buffer, &size, 0u));
  EXPECT_EQ(timestamp, 200u);
  EXPECT_EQ(size, 32);
  size = static_cast<int32_t>(storage.size());
  EXPECT_FALSE(source.Call(source.GetOneImage, &timestamp, &bits, &buffer, &size, 0u));
  // An old picture does not count with a maximum age.
  timestamp = 0;
  EXPECT_FALSE(source.Call(source.GetOneImage, &timestamp, &bits, &buffer, &size, 40u));
  EXPECT_EQ(timestamp, 0u);
}

TEST(FixturePullTest, SoundBlocksAreTakenOutOldestFirst) {
  FixturePlugin dorvine("Dorvine.so");
  ASSERT_TRUE(dorvine.ok());
  CSource source;
  ASSERT_TRUE(source.Load("Dorvine.so", &kEmptyList));
  void* inst = source.instance();
  ASSERT_TRUE(source.Call(source.Start));
  const uint8_t a[4] = {1, 2, 3, 4};
  const uint8_t b[8] = {5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(dorvine.PushPcm(inst, a, 4, 10));
  ASSERT_TRUE(dorvine.PushPcm(inst, b, 8, 20));
  ASSERT_TRUE(dorvine.PushPcm(inst, a, 4, 30));
  uint8_t storage[8] = {};
  uint8_t* buffer = storage;
  uint32_t timestamp = 999;
  int32_t size = 4;
  ASSERT_TRUE(source.Call(source.GetAudioBuffer, &timestamp, &buffer, &size, 0u));
  EXPECT_EQ(timestamp, 10u);
  EXPECT_EQ(storage[3], 4);
  // The 8-byte block does not fit and is lost.
  EXPECT_FALSE(source.Call(source.GetAudioBuffer, &timestamp, &buffer, &size, 0u));
  EXPECT_EQ(size, 8);
  EXPECT_EQ(timestamp, 20u);
  size = 8;
  ASSERT_TRUE(source.Call(source.GetAudioBuffer, &timestamp, &buffer, &size, 0u));
  EXPECT_EQ(timestamp, 30u);
  EXPECT_FALSE(source.Call(source.GetAudioBuffer, &timestamp, &buffer, &size, 0u));
}

}  // namespace
