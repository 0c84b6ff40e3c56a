// Copyright the Velmora authors.
// Source management exports against the fixture plug-ins.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/control/engine.h"
#include "engine/sources/plugin_files.h"
#include "engine/sources/source.h"
#include "engine/testing/engine_test_support.h"
#include "standins/fixtures/fixture_control_client.h"
#include "velmora_engine.h"

namespace {

// Turns a possibly null UTF-16 text into a string for comparison; null becomes the marker
// "<null>", so a failed expectation prints a readable value instead of reading through a null
// pointer.
std::u16string Str(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string(u"<null>");
}

// Looks the name up in one source table and returns the plug-in instance behind it. A missing name
// and a name mapped to a null entry both give null, so comparing with a fixture's FindInstance
// tells a loaded source apart from a hole in the table.
void* InstanceOf(const velmora::SourceTable::Table& table, const std::u16string& name) {
  auto it = table.find(name);
  return it != table.end() && it->second != nullptr ? it->second->instance() : nullptr;
}

// Each test runs on the engine_ set up by EngineTest. Handles to the same fixture files sit
// alongside it, so each test can read the calls and instances the engine produced in those
// plug-ins.
class SourceManagerTest : public EngineTest {
 protected:
  // EngineTest::SetUp runs first so the engine exists before its plug-in files are set. Each
  // fixture must load, and is then reset, so the call and instance counts a test checks start from
  // that test alone.
  void SetUp() override {
    EngineTest::SetUp();
    for (FixturePlugin* plugin :
         {&plexor_, &tavlin_, &quilla_, &mervex_, &dorvine_, &ysolde_, &camera_, &microphone_}) {
      // A fatal failure here ends SetUp, and gtest then does not run the test body.
      ASSERT_TRUE(plugin->ok());
      plugin->Reset();
    }
    // Capture adders and device queries in these tests load the fixture camera and microphone
    // files, whose device lists the tests fill with SetDevices.
    engine_.plugin_files().Set(PluginKind::kCamera, "FixtureCamera.so");
    engine_.plugin_files().Set(PluginKind::kAudioCapture, "FixtureMicrophone.so");
  }

  // A name can sit in both tables with different instances (see "both" below), so the video and
  // audio lookups are kept apart.
  void* VideoInstance(const std::u16string& name) {
    return InstanceOf(engine_.table().video(), name);
  }
  void* AudioInstance(const std::u16string& name) {
    return InstanceOf(engine_.table().audio(), name);
  }

  // Three devices; two share the friendly name "Cam" and "b-2" sorts after "a-1".
  void SetDevices(FixturePlugin& plugin) {
    // The plug-in's index order is b-2, a-1, c-3, so index 0 is b-2, 1 is a-1 and 2 is c-3; the
    // device and format tests below count on this order.
    const char16_t* ids[] = {u"b-2", u"a-1", u"c-3"};
    const char16_t* names[] = {u"Cam", u"Cam", u"Other"};
    plugin.SetDevices(ids, names, 3);
  }

  // One handle per fixture file the engine loads. What the engine calls through a plug-in shows up
  // in that handle's call and instance records.
  FixturePlugin plexor_{"Plexor.so"};
  FixturePlugin tavlin_{"Tavlin.so"};
  FixturePlugin quilla_{"Quilla.so"};
  FixturePlugin mervex_{"Mervex.so"};
  FixturePlugin dorvine_{"Dorvine.so"};
  FixturePlugin ysolde_{"Ysolde.so"};
  // These two are the files that SetUp assigns to the camera and audio capture kinds.
  FixturePlugin camera_{"FixtureCamera.so"};
  FixturePlugin microphone_{"FixtureMicrophone.so"};
};

// ---- adders: one table of cases for the codes every adder shares ----

struct AdderCase {
  // Shown by SCOPED_TRACE, so a failure names the adder it came from.
  const char* label;
  // The kind whose file the test points at a missing plug-in, and then resets to "".
  PluginKind kind;
  // The fixture file the adder loads, opened by the test so it can count creations and instances.
  const char* file;
  // Which table the adder fills. The test also checks that the other table stays without the name.
  bool audio_table;
  // Calls the adder on the engine it is given. Each case builds its own engine, so the adder
  // cannot be bound to engine_.
  std::function<int32_t(velmora::Engine& engine, const char16_t* name)> add;
  int32_t load_failed;  // code when the plug-in does not load
  int32_t type_zero;    // code for source type 0; 0 when the adder does not look at the type
};

// The codes differ by family. The video adders give -3 when the plug-in does not load and -4 for
// type 0. The audio adders and the screen adder give -2 when it does not load. AddAudioNetSource
// gives -3 for type 0. AddAudioTavlin, AddYsolde and AddVideoScreenSource keep a source of type 0.
const AdderCase kAdders[] = {
    {"AddVideoTavlin", PluginKind::kMedia, "Tavlin.so", false,
     [](velmora::Engine& e, const char16_t* n) { return e.adders().AddVideoTavlin(n); }, -3, -4},
    {"AddVideoNetSource", PluginKind::kMedia, "Tavlin.so", false,
     [](velmora::Engine& e, const char16_t* n) { return e.adders().AddVideoNetSource(n); }, -3, -4},
    {"AddVideoImageSource", PluginKind::kImage, "Quilla.so", false,
     [](velmora::Engine& e, const char16_t* n) {
       return e.adders().AddVideoImageSource(n, u"a.png");
     },
     -3, -4},
    {"AddMervex", PluginKind::kEffect, "Mervex.so", false,
     [](velmora::Engine& e, const char16_t* n) { return e.adders().AddMervex(n, u"fx.dat"); }, -3,
     -4},
    {"AddAudioTavlin", PluginKind::kMusic, "Dorvine.so", true,
     [](velmora::Engine& e, const char16_t* n) {
       return e.adders().AddAudioTavlin(n, u"song.mp3");
     },
     -2, 0},
    {"AddYsolde", PluginKind::kAudioEffect, "Ysolde.so", true,
     [](velmora::Engine& e, const char16_t* n) { return e.adders().AddYsolde(n, u"echo.fx"); }, -2,
     0},
    {"AddAudioNetSource", PluginKind::kMedia, "Tavlin.so", true,
     [](velmora::Engine& e, const char16_t* n) { return e.adders().AddAudioNetSource(n); }, -2, -3},
    {"AddVideoScreenSource", PluginKind::kScreen, "Plexor.so", false,
     [](velmora::Engine& e, const char16_t* n) {
       // The five numbers are the screen coordinates that
       // ScreenSourceGetsTheOutputSizeAndTheCoordinates sees forwarded to SetScreenCoordinate.
       return e.adders().AddVideoScreenSource(n, 1, 2, 3, 4, 5);
     },
     -2, 0},
};

// Runs the same steps for every adder: a first add, a duplicate, a null name, a failing creation,
// a missing file, and a source that reports type 0.
TEST_F(SourceManagerTest, AddersAddOnceLoadOnceAndReportLoadAndTypeFailures) {
  for (const AdderCase& c : kAdders) {
    SCOPED_TRACE(c.label);
    // Without a fresh engine, "one" from the previous case would already be in its table, and the
    // duplicate check would count nothing.
    velmora::Engine engine;  // a fresh one for each adder
    engine.plugin_files().Set(PluginKind::kCamera, "FixtureCamera.so");
    // A second handle on the file the engine loads for this case; it is reset so the counts below
    // cover this case only.
    FixturePlugin plugin(c.file);
    ASSERT_TRUE(plugin.ok());
    plugin.Reset();
    auto in_table = [&](const char16_t* name) {
      return c.audio_table ? engine.sources().IsAudioSource(name)
                           : engine.sources().IsVideoSource(name);
    };

    // The first add puts the name only in the family's own table; the check after it rules out the
    // other table.
    EXPECT_EQ(c.add(engine, u"one"), 0);
    EXPECT_TRUE(in_table(u"one"));
    EXPECT_FALSE(c.audio_table ? engine.sources().IsVideoSource(u"one")
                               : engine.sources().IsAudioSource(u"one"));
    // Adding the same name again returns 0 without creating anything: one CreateInstance and one
    // live instance.
    EXPECT_EQ(c.add(engine, u"one"), 0);
    EXPECT_EQ(plugin.CallCount(nullptr, "CreateInstance"), 1);
    EXPECT_EQ(plugin.InstanceCount(), 1);
    EXPECT_EQ(plugin.CallCount(nullptr, "Start"), 0);  // adders never start a source

    // A null name gives -1 in every family.
    EXPECT_EQ(c.add(engine, nullptr), -1);

    // A creation failure and a missing file give the same load_failed code. Standard output is
    // captured around each so what the adder prints can be checked.
    plugin.SetCreateFails(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.add(engine, u"two"), c.load_failed);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(in_table(u"two"));
    plugin.SetCreateFails(false);
    engine.plugin_files().Set(c.kind, "NoSuchPlugin.so");
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.add(engine, u"three"), c.load_failed);
    const std::string printed_missing = testing::internal::GetCapturedStdout();
    // After this the next add loads the fixture again, as the instance counts for "four" show.
    engine.plugin_files().Set(c.kind, "");
    // Only the screen adder prints on a load failure: a line that starts with "failed error is "
    // and ends in a newline. Every other adder prints nothing.
    if (c.kind == PluginKind::kScreen) {
      EXPECT_EQ(printed.rfind("failed error is ", 0), 0u) << printed;
      EXPECT_EQ(printed.back(), '\n');
      EXPECT_EQ(printed_missing.rfind("failed error is ", 0), 0u) << printed_missing;
    } else {
      EXPECT_EQ(printed + printed_missing, "");
    }

    // Only the next created source reports type 0. Adders whose type_zero is 0 keep it, so that
    // case ends with two live instances ("one" and "four").
    plugin.SetNextSourceType(0);
    EXPECT_EQ(c.add(engine, u"four"), c.type_zero);
    EXPECT_EQ(in_table(u"four"), c.type_zero == 0);
    // A refused source is destroyed, not left loaded.
    EXPECT_EQ(plugin.InstanceCount(), c.type_zero == 0 ? 2 : 1);
  }
}

// A media source's kind comes from the plug-in. An adder that gets the wrong kind still returns 0
// but keeps nothing, and the refused instance is destroyed.
TEST_F(SourceManagerTest, MediaAddersKeepOnlySourcesWithTheWantedKind) {
  tavlin_.SetNextSourceType(VELMORA_SOURCE_AUDIO);
  EXPECT_EQ(engine_.adders().AddVideoTavlin(u"song.mp3"), 0);
  EXPECT_FALSE(engine_.sources().IsVideoSource(u"song.mp3"));
  // The same name the video adder refused is kept by the audio adder, because this source reports
  // audio.
  EXPECT_EQ(engine_.adders().AddAudioNetSource(u"song.mp3"), 0);
  EXPECT_TRUE(engine_.sources().IsAudioSource(u"song.mp3"));
  tavlin_.SetNextSourceType(VELMORA_SOURCE_VIDEO);
  EXPECT_EQ(engine_.adders().AddAudioNetSource(u"silent.flv"), 0);
  EXPECT_FALSE(engine_.sources().IsAudioSource(u"silent.flv"));
  // Only the kept source is alive; its creation list was [name].
  EXPECT_EQ(tavlin_.InstanceCount(), 1);
  EXPECT_EQ(tavlin_.FindInstance(u"song.mp3"), AudioInstance(u"song.mp3"));
  // Two Destroy calls, one for each refused source: the audio-only one offered to the video adder
  // and the video-only one offered to the audio adder.
  EXPECT_EQ(tavlin_.CallCount(nullptr, "Destroy"), 2);
}

// The second add under an existing name adds its file to the existing instance instead of creating
// one, so the instance is found by its first file, a.png.
TEST_F(SourceManagerTest, FileListAddersCreateFromTheFirstFileAndAddEveryFile) {
  ASSERT_EQ(engine_.adders().AddVideoImageSource(u"slides", u"a.png"), 0);
  ASSERT_EQ(engine_.adders().AddVideoImageSource(u"slides", u"b.png"), 0);
  void* inst = VideoInstance(u"slides");
  EXPECT_EQ(quilla_.InstanceCount(), 1);
  EXPECT_EQ(quilla_.FindInstance(u"a.png"), inst);
  ASSERT_EQ(quilla_.FileCount(inst), 2);
  char16_t file[64];
  ASSERT_TRUE(quilla_.FileAt(inst, 0, file, 64));
  EXPECT_EQ(Str(file), u"a.png");
  ASSERT_TRUE(quilla_.FileAt(inst, 1, file, 64));
  EXPECT_EQ(Str(file), u"b.png");
  // DeleteVideoImageSource returns 0 whether or not anything matched. Only the first call removes
  // a file, which leaves one of the two.
  EXPECT_EQ(engine_.adders().DeleteVideoImageSource(u"slides", u"a.png"), 0);
  EXPECT_EQ(engine_.adders().DeleteVideoImageSource(u"nobody", u"a.png"), 0);
  EXPECT_EQ(engine_.adders().DeleteVideoImageSource(u"slides", nullptr), 0);
  EXPECT_EQ(quilla_.FileCount(inst), 1);

  ASSERT_EQ(engine_.adders().AddAudioTavlin(u"music", u"x.mp3"), 0);
  ASSERT_EQ(engine_.adders().AddAudioTavlin(u"music", u"y.mp3"), 0);
  void* music = AudioInstance(u"music");
  EXPECT_EQ(dorvine_.FileCount(music), 2);
  EXPECT_EQ(engine_.adders().DeleteAudioFile(u"music", u"x.mp3"), 0);
  EXPECT_EQ(dorvine_.FileCount(music), 1);
  // DeleteAudioFile does tell cases apart: -1 for an unknown name or a null file, and -2 for a
  // name whose table entry is null.
  EXPECT_EQ(engine_.adders().DeleteAudioFile(u"nobody", u"x.mp3"), -1);
  EXPECT_EQ(engine_.adders().DeleteAudioFile(u"music", nullptr), -1);
  // A null entry is put straight into the table to reach the -2 case. It is erased afterwards so
  // the test ends with no null entry in the table.
  engine_.table().audio()[u"empty"] = nullptr;
  EXPECT_EQ(engine_.adders().DeleteAudioFile(u"empty", u"x.mp3"), -2);
  engine_.table().audio().erase(u"empty");
}

TEST_F(SourceManagerTest, ScreenSourceGetsTheOutputSizeAndTheCoordinates) {
  // A negative height is passed on as given; the screen source receives 640, -4 and 24 bits.
  engine_.SetGlobalVideoFormat(640, -4, 30);
  ASSERT_EQ(engine_.adders().AddVideoScreenSource(u"desk", 10, 20, 30, 40, 50), 0);
  void* inst = VideoInstance(u"desk");
  FixtureCallRecord call{};
  ASSERT_TRUE(plexor_.LastCall(inst, "SetVideoFormat", &call));
  EXPECT_EQ(call.args[0], 640);
  EXPECT_EQ(call.args[1], -4);
  EXPECT_EQ(call.args[2], 24);
  ASSERT_TRUE(plexor_.LastCall(inst, "SetScreenCoordinate", &call));
  EXPECT_EQ(std::vector<int64_t>(call.args, call.args + 5),
            (std::vector<int64_t>{10, 20, 30, 40, 50}));
  // The coordinates are set twice: once by the adder and once by this export. An unknown name
  // gives -1.
  EXPECT_EQ(engine_.sources().SetScreenCoordinate(u"desk", 1, 2, 3, 4, 5), 0);
  EXPECT_EQ(plexor_.CallCount(inst, "SetScreenCoordinate"), 2);
  EXPECT_EQ(engine_.sources().SetScreenCoordinate(u"nobody", 1, 2, 3, 4, 5), -1);
}

// ---- capture sources and devices ----

TEST_F(SourceManagerTest, CaptureAddersUseTheLastDeviceIdWithTheFriendlyName) {
  SetDevices(camera_);
  SetDevices(microphone_);
  // The global formats and the frame-rate flag are set before the add, because the adder hands
  // them to the new camera, as the calls checked below show.
  engine_.SetGlobalVideoFormat(640, 480, 25);
  engine_.SetFlagAdjustCamFPS(true, 10);
  engine_.SetGlobalAudioFormat(48000, 16, 1);

  // Two devices are named "Cam". The one chosen is b-2, the id that sorts after a-1 although the
  // plug-in lists it first.
  ASSERT_EQ(engine_.adders().AddVideoCaptureSource(u"Cam"), 0);
  void* cam = VideoInstance(u"Cam");
  FixtureCallRecord call{};
  ASSERT_TRUE(camera_.LastCall(cam, "SetVideoDevice", &call));
  EXPECT_EQ(Str(call.text), u"b-2");
  EXPECT_EQ(call.args[0], 3);  // the id's length
  ASSERT_TRUE(camera_.LastCall(cam, "SetVideoFormat", &call));
  EXPECT_EQ(std::vector<int64_t>(call.args, call.args + 3), (std::vector<int64_t>{640, 480, 25}));
  ASSERT_TRUE(camera_.LastCall(cam, "SetFlagAdjustCamFPS", &call));
  // The flag true arrives as 1, followed by the rate 10.
  EXPECT_EQ(call.args[0], 1);
  EXPECT_EQ(call.args[1], 10);
  // The same name again loads nothing more.
  const int32_t created = camera_.CallCount(nullptr, "CreateInstance");
  EXPECT_EQ(engine_.adders().AddVideoCaptureSource(u"Cam"), 0);
  EXPECT_EQ(camera_.CallCount(nullptr, "CreateInstance"), created);
  // No device of that name: -1 and nothing loaded (the device table is already filled).
  EXPECT_EQ(engine_.adders().AddVideoCaptureSource(u"cam"), -1);
  // Names are matched case-sensitively: "cam" finds no device although "Cam" does, and nothing is
  // created.
  EXPECT_EQ(camera_.CallCount(nullptr, "CreateInstance"), created);
  EXPECT_FALSE(engine_.sources().IsVideoSource(u"cam"));

  // AddSorrin goes through the microphone plug-in with the same device list, so it also picks b-2.
  // It puts "Cam" in the audio table beside the camera of the same name.
  ASSERT_EQ(engine_.adders().AddSorrin(u"Cam"), 0);
  void* mic = AudioInstance(u"Cam");
  ASSERT_TRUE(microphone_.LastCall(mic, "SetAudioDevice", &call));
  EXPECT_EQ(Str(call.text), u"b-2");
  ASSERT_TRUE(microphone_.LastCall(mic, "SetAudioFormat", &call));
  EXPECT_EQ(std::vector<int64_t>(call.args, call.args + 3), (std::vector<int64_t>{48000, 16, 1}));
  EXPECT_EQ(engine_.adders().AddSorrin(u"Nobody"), -1);
}

TEST_F(SourceManagerTest, CaptureAdderCodesWhenThePluginIsMissingOrFails) {
  SetDevices(camera_);
  ASSERT_EQ(engine_.devices().GetVideoDeviceNum(),
            3);  // fills nothing yet; the adder fills the table
  camera_.SetCreateFails(true);
  EXPECT_EQ(engine_.adders().AddVideoCaptureSource(u"Other"),
            -1);  // the query instance cannot be made either
  camera_.SetCreateFails(false);
  ASSERT_NE(engine_.devices().GetVideoDeviceName(2), nullptr);  // fills the table with one device
  engine_.plugin_files().Set(PluginKind::kCamera, "NoSuchPlugin.so");
  // Once "Other" is known from the device table, a camera plug-in that does not load gives -3
  // rather than the -1 for an unknown device name.
  EXPECT_EQ(engine_.adders().AddVideoCaptureSource(u"Other"), -3);
  EXPECT_FALSE(engine_.sources().IsVideoSource(u"Other"));
  // Without the plug-in there are no devices.
  EXPECT_EQ(engine_.devices().GetVideoDeviceNum(), 0);
  EXPECT_EQ(engine_.devices().GetVideoDeviceName(0), nullptr);
  // When the plug-in is missing, no query instance is kept.
  EXPECT_EQ(engine_.devices().video_query(), nullptr);
}

TEST_F(SourceManagerTest, DeviceQueriesReloadThePluginAndStoreWhatItReports) {
  SetDevices(camera_);
  // Each count query creates a new query instance and destroys the previous one: two creations,
  // one live instance.
  EXPECT_EQ(engine_.devices().GetVideoDeviceNum(), 3);
  EXPECT_EQ(engine_.devices().GetVideoDeviceNum(), 3);
  EXPECT_EQ(camera_.CallCount(nullptr, "CreateInstance"), 2);
  EXPECT_EQ(camera_.InstanceCount(), 1);  // the first instance was destroyed
  // Each name query stores the id and name of the index asked. After indexes 0 and 2, the table
  // holds b-2 and c-3 but not a-1.
  const char16_t* first = engine_.devices().GetVideoDeviceName(0);
  EXPECT_EQ(Str(first), u"Cam");
  EXPECT_EQ(Str(engine_.devices().GetVideoDeviceName(2)), u"Other");
  EXPECT_EQ(engine_.devices().video_devices().size(), 2u);
  EXPECT_EQ(engine_.devices().video_devices().at(u"c-3"), u"Other");
  // An index the plug-in does not fill: null, nothing stored, nothing stale.
  EXPECT_EQ(engine_.devices().GetVideoDeviceName(3), nullptr);
  EXPECT_EQ(engine_.devices().GetVideoDeviceName(-1), nullptr);
  EXPECT_EQ(engine_.devices().video_devices().size(), 2u);
  // Devices that vanish stay in the table (it only grows).
  camera_.SetDevices(nullptr, nullptr, 0);
  EXPECT_EQ(engine_.devices().GetVideoDeviceNum(), 0);
  EXPECT_EQ(engine_.devices().video_devices().size(), 2u);

  // Audio: the default device.
  SetDevices(microphone_);
  // Until the plug-in names a default, the query gives null and stores nothing.
  EXPECT_EQ(engine_.devices().GetDefaultAudioDeviceName(), nullptr);  // the plug-in reports none
  // Default index 2 resolves to c-3, which is stored as the default id and answered with its name
  // "Other".
  microphone_.SetDefaultDevice(2);
  EXPECT_EQ(Str(engine_.devices().GetDefaultAudioDeviceName()), u"Other");
  EXPECT_EQ(engine_.devices().default_audio_device_id(), u"c-3");
  EXPECT_EQ(engine_.devices().GetAudioDeviceNum(), 3);
  // Index 1 is a-1, the second "Cam".
  EXPECT_EQ(Str(engine_.devices().GetAudioDeviceName(1)), u"Cam");
  EXPECT_EQ(engine_.devices().audio_devices().at(u"a-1"), u"Cam");
  // The camera plug-in has no GetDefaultAudioDeviceName: counts as false.
  {
    velmora::Engine engine;
    // The camera fixture used as the audio capture plug-in lacks the default-device function, so
    // the query gives null.
    engine.plugin_files().Set(PluginKind::kAudioCapture, "FixtureCamera.so");
    EXPECT_EQ(engine.devices().GetDefaultAudioDeviceName(), nullptr);
  }
  {
    velmora::Engine engine;
    engine.plugin_files().Set(PluginKind::kAudioCapture, "NoSuchPlugin.so");
    EXPECT_EQ(engine.devices().GetDefaultAudioDeviceName(), nullptr);
    EXPECT_EQ(engine.devices().GetAudioDeviceName(0), nullptr);
  }
}

TEST_F(SourceManagerTest, FormatQueriesOfDevicesAndSources) {
  SetDevices(camera_);
  // "Cam" is the device "b-2", the first in the plug-in's list: one format.
  EXPECT_EQ(engine_.devices().GetVideoFormatNum(u"Cam"), 1);
  char16_t name[VELMORA_DEVICE_TEXT_CAPACITY] = {};
  // sixth starts at 9 so the check below shows the export writes 0 into it.
  int32_t width = 0, height = 0, sixth = 9;
  ASSERT_EQ(engine_.devices().GetVideoFormat(u"Cam", 0, name, &width, &height, &sixth), 0);
  EXPECT_EQ(Str(name), u"b-2 160x120");
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 120);
  EXPECT_EQ(sixth, 0);
  EXPECT_EQ(engine_.devices().GetVideoFormatNum(u"Other"), 3);
  // The last out-pointer may be null; the call still succeeds and fills the name, width and
  // height.
  ASSERT_EQ(engine_.devices().GetVideoFormat(u"Other", 2, name, &width, &height, nullptr), 0);
  EXPECT_EQ(Str(name), u"c-3 480x360");

  // Not a device: a video source of that name.
  ASSERT_EQ(engine_.adders().AddVideoTavlin(u"clip.flv"), 0);
  EXPECT_EQ(engine_.devices().GetVideoFormatNum(u"clip.flv"), 1);
  sixth = 9;
  ASSERT_EQ(engine_.devices().GetVideoFormat(u"clip.flv", 0, name, &width, &height, &sixth), 0);
  EXPECT_EQ(Str(name), u"default 320x240");
  EXPECT_EQ(sixth, 0);
  // The format count was asked of the source instance itself, and the count is 2 after the two
  // queries above.
  EXPECT_EQ(tavlin_.CallCount(VideoInstance(u"clip.flv"), "GetVideoFormatNum"), 2);

  EXPECT_EQ(engine_.devices().GetVideoFormatNum(u"nothing"), -1);
  EXPECT_EQ(engine_.devices().GetVideoFormat(u"nothing", 0, name, &width, &height, &sixth), -1);
  // A null name buffer fails with -1 even for a known device.
  EXPECT_EQ(engine_.devices().GetVideoFormat(u"Cam", 0, nullptr, &width, &height, &sixth), -1);
  EXPECT_EQ(engine_.devices().GetVideoFormatNum(nullptr), -1);
}

// Changing the format of a running camera stops it, sets the format and does not start it again:
// one Stop, one Start (the earlier StartSource), and the camera is left not running.
TEST_F(SourceManagerTest, SetVideoFormatOnARunningCameraLeavesItStopped) {
  SetDevices(camera_);
  ASSERT_EQ(engine_.adders().AddVideoCaptureSource(u"Other"), 0);
  ASSERT_TRUE(engine_.sources().StartSource(u"Other"));
  void* cam = VideoInstance(u"Other");
  EXPECT_EQ(engine_.sources().SetVideoFormat(u"Other", 320, 240, 10), 0);
  EXPECT_EQ(camera_.CallCount(cam, "Stop"), 1);
  EXPECT_EQ(camera_.CallCount(cam, "Start"), 1);
  FixtureCallRecord running{};
  camera_.Contract<IsRunningFn>("IsRunning")(cam);
  EXPECT_FALSE(camera_.Contract<IsRunningFn>("IsRunning")(cam));
  ASSERT_TRUE(camera_.LastCall(cam, "SetVideoFormat", &running));
  EXPECT_EQ(running.args[0], 320);
  EXPECT_EQ(engine_.sources().SetVideoFormat(u"nothing", 1, 1, 1), -1);
}

TEST_F(SourceManagerTest, AudioFormatAndColorSettingsPassThrough) {
  ASSERT_EQ(engine_.adders().AddAudioTavlin(u"a", u"a.mp3"), 0);
  ASSERT_EQ(engine_.adders().AddVideoTavlin(u"v"), 0);
  int32_t rate = 0, bits = 0, channels = 0;
  // "v" is not an audio source, so the call reaches the video source and its rate reads back as
  // 22050.
  EXPECT_EQ(engine_.sources().SetAudioFormat(u"v", 22050, 8, 1),
            0);  // found in video when not in audio
  ASSERT_EQ(engine_.sources().GetAudioFormat(u"v", &rate, &bits, &channels), 0);
  EXPECT_EQ(rate, 22050);
  // The music source reports 44100, a rate the test never set.
  EXPECT_EQ(engine_.sources().GetAudioFormat(u"a", &rate, &bits, &channels), 0);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(engine_.sources().GetAudioFormat(u"none", &rate, &bits, &channels), -1);
  // Any null out-pointer fails with -1, even for a known source.
  EXPECT_EQ(engine_.sources().GetAudioFormat(u"a", nullptr, &bits, &channels), -1);
  EXPECT_EQ(engine_.sources().SetAudioFormat(u"none", 1, 1, 1), -1);

  uint8_t record[32] = {};
  void* buffer = record;
  int32_t size = 4;
  // A buffer of 4 bytes is too small. The call returns false and sets size to the 16 bytes the
  // plug-in needs, so the caller can retry with a larger buffer.
  EXPECT_FALSE(engine_.sources().GetVideoColorSetting(u"v", &buffer, &size));
  EXPECT_EQ(size, 16);  // the size the plug-in reported
  size = 32;
  EXPECT_TRUE(engine_.sources().GetVideoColorSetting(u"v", &buffer, &size));
  EXPECT_EQ(record[15], 16);
  EXPECT_FALSE(engine_.sources().GetVideoColorSetting(u"a", &buffer, &size));  // video only
  const uint8_t mine[3] = {7, 8, 9};
  EXPECT_TRUE(engine_.sources().SetVideoColorSetting(u"v", mine, 3));
  EXPECT_FALSE(engine_.sources().SetVideoColorSetting(u"v", nullptr, 3));
  EXPECT_FALSE(engine_.sources().SetVideoColorSetting(u"none", mine, 3));
  // The colour interface is asked of video sources only: 0 for "v" and -1 for the audio source
  // "a".
  EXPECT_EQ(engine_.sources().GetVideoColorInterface(u"v", 5), 0);
  EXPECT_EQ(engine_.sources().GetVideoColorInterface(u"a", 5), -1);
}

// ---- playback, playing files, start and stop ----

TEST_F(SourceManagerTest, PlaybackQueriesFollowTheirTablesAndTheTypeCheck) {
  // "both" is in both tables. "typeless" reports type 0, yet AddAudioTavlin keeps it.
  ASSERT_EQ(engine_.adders().AddVideoTavlin(u"both"), 0);
  ASSERT_EQ(engine_.adders().AddAudioNetSource(u"both"), 0);
  ASSERT_EQ(engine_.adders().AddAudioTavlin(u"music", u"m.mp3"), 0);
  dorvine_.SetNextSourceType(0);
  ASSERT_EQ(engine_.adders().AddAudioTavlin(u"typeless", u"t.mp3"),
            0);  // this adder does not check the type
  void* video = VideoInstance(u"both");
  void* audio = AudioInstance(u"both");

  int32_t value = -1;
  bool flag = false;
  // Video only.
  EXPECT_TRUE(engine_.sources().GetDuration(u"both", &value));
  EXPECT_EQ(value, 90000);
  EXPECT_EQ(tavlin_.CallCount(video, "GetDuration"), 1);
  FixtureCallRecord call{};
  ASSERT_TRUE(tavlin_.LastCall(video, "GetDuration", &call));
  EXPECT_EQ(Str(call.text), u"both");  // the plug-in gets the source name
  EXPECT_FALSE(engine_.sources().GetDuration(u"music", &value));
  // GetAudioFileDuration skips the type check and gives 0, not -1, for an unknown name.
  EXPECT_EQ(engine_.sources().GetAudioFileDuration(u"music"), 90000);
  EXPECT_EQ(engine_.sources().GetAudioFileDuration(u"typeless"), 90000);  // no type check
  EXPECT_EQ(engine_.sources().GetAudioFileDuration(u"none"), 0);
  EXPECT_TRUE(engine_.sources().IsSeekable(u"both", &flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(engine_.sources().IsSeekable(u"music", &flag));
  EXPECT_TRUE(engine_.sources().SetTime(u"both", 1234));
  EXPECT_FALSE(engine_.sources().SetTime(u"music", 1234));
  // Video, then audio: "both" reaches the video source only.
  ASSERT_TRUE(engine_.sources().GetTime(u"both", &value));
  EXPECT_EQ(value, 1234);
  // The volume call finds "both" in the video table first and stops there. The audio instance of
  // "both" gets no SetAudioVolume.
  EXPECT_TRUE(engine_.sources().SetAudioVolume(u"both", 40));
  EXPECT_EQ(tavlin_.CallCount(audio, "SetAudioVolume"), 0);
  EXPECT_TRUE(engine_.sources().SetAudioVolume(u"music", 55));
  ASSERT_TRUE(engine_.sources().GetAudioVolume(u"music", &value));
  EXPECT_EQ(value, 55);
  EXPECT_TRUE(engine_.sources().IsPausable(u"music", &flag));
  EXPECT_TRUE(engine_.sources().Pause(u"music"));
  // A source of type 0 is never asked.
  EXPECT_FALSE(engine_.sources().GetTime(u"typeless", &value));
  EXPECT_FALSE(engine_.sources().Pause(u"typeless"));
  EXPECT_FALSE(engine_.sources().SetAudioVolume(u"typeless", 1));
  EXPECT_EQ(dorvine_.CallCount(AudioInstance(u"typeless"), "Pause"), 0);
  // Unknown names and null out-pointers.
  EXPECT_FALSE(engine_.sources().GetTime(u"none", &value));
  EXPECT_FALSE(engine_.sources().GetTime(u"both", nullptr));
  EXPECT_FALSE(engine_.sources().GetDuration(nullptr, &value));
  EXPECT_FALSE(engine_.sources().IsPausable(u"music", nullptr));
}

TEST_F(SourceManagerTest, PlayingFilesAndModes) {
  ASSERT_EQ(engine_.adders().AddVideoTavlin(u"movie.flv"), 0);
  ASSERT_EQ(engine_.adders().AddYsolde(u"fx", u"clap.wav"), 0);
  void* fx = AudioInstance(u"fx");
  // Success here is 1, not 0. The plug-in receives the source's own name as the file to play.
  EXPECT_EQ(engine_.sources().SetVideoPlayingFile(u"movie.flv"), 1);
  FixtureCallRecord call{};
  ASSERT_TRUE(tavlin_.LastCall(VideoInstance(u"movie.flv"), "SetPlayingFile", &call));
  EXPECT_EQ(Str(call.text), u"movie.flv");
  // "fx" is an audio source, so the video export gives -1.
  EXPECT_EQ(engine_.sources().SetVideoPlayingFile(u"fx"), -1);

  EXPECT_EQ(engine_.sources().SetAudioPlayingFile(u"fx", u"boom.wav"), 1);
  char16_t out[VELMORA_DEVICE_TEXT_CAPACITY] = {};
  EXPECT_EQ(engine_.sources().GetAudioPlayingFile(u"fx", out), 1);
  EXPECT_EQ(Str(out), u"boom.wav");
  // A null output buffer or a name outside the audio table gives -1.
  EXPECT_EQ(engine_.sources().GetAudioPlayingFile(u"fx", nullptr), -1);
  EXPECT_EQ(engine_.sources().GetAudioPlayingFile(u"movie.flv", out), -1);

  // Playing an effect stops the source, makes the effect's file the playing one and starts it
  // again. After the call the source is running and reports clap.wav.
  EXPECT_EQ(engine_.sources().PlayAudioEffect(u"fx", u"clap.wav"), 1);
  EXPECT_EQ(ysolde_.CallCount(fx, "Stop"), 1);
  EXPECT_EQ(ysolde_.CallCount(fx, "Start"), 1);
  EXPECT_TRUE(ysolde_.Contract<IsRunningFn>("IsRunning")(fx));
  EXPECT_EQ(engine_.sources().GetAudioPlayingFile(u"fx", out), 1);
  EXPECT_EQ(Str(out), u"clap.wav");
  EXPECT_EQ(engine_.sources().PlayAudioEffect(u"none", u"clap.wav"), -1);

  // A null table entry gives -2 from each of the three audio playing-file exports.
  engine_.table().audio()[u"hole"] = nullptr;
  EXPECT_EQ(engine_.sources().SetAudioPlayingFile(u"hole", u"x"), -2);
  EXPECT_EQ(engine_.sources().GetAudioPlayingFile(u"hole", out), -2);
  EXPECT_EQ(engine_.sources().PlayAudioEffect(u"hole", u"x"), -2);
  engine_.table().audio().erase(u"hole");

  // The mode is forwarded to the plug-in as SetCycleType with the same value.
  EXPECT_EQ(engine_.sources().SetPlayingMode(u"movie.flv", 2), 0);
  ASSERT_TRUE(tavlin_.LastCall(VideoInstance(u"movie.flv"), "SetCycleType", &call));
  EXPECT_EQ(call.args[0], 2);
  EXPECT_EQ(engine_.sources().SetPlayingMode(u"none", 2), -1);
}

TEST_F(SourceManagerTest, StartAndStopSources) {
  ASSERT_EQ(engine_.adders().AddVideoTavlin(u"both"), 0);
  ASSERT_EQ(engine_.adders().AddAudioNetSource(u"both"), 0);
  void* video = VideoInstance(u"both");
  void* audio = AudioInstance(u"both");
  auto running = tavlin_.Contract<IsRunningFn>("IsRunning");
  EXPECT_TRUE(engine_.sources().StartSource(u"both"));  // the video one
  EXPECT_TRUE(running(video));
  EXPECT_FALSE(running(audio));
  // The audio instance is started directly through the plug-in, because StartSource on "both"
  // starts only the video one; the stop below can then be seen to reach both.
  tavlin_.Contract<StartFn>("Start")(audio);
  EXPECT_EQ(engine_.sources().StopSource(u"both"), 0);  // stops both
  EXPECT_FALSE(running(video));
  EXPECT_FALSE(running(audio));
  // Two Stop calls in all, one per instance. The second StopSource finds neither running and still
  // returns 0.
  EXPECT_EQ(engine_.sources().StopSource(u"both"), 0);  // not running: Stop is not called again
  EXPECT_EQ(tavlin_.CallCount(nullptr, "Stop"), 2);
  EXPECT_FALSE(engine_.sources().StartSource(u"none"));
  // Unknown names: StartSource gives false and StopSource gives -1.
  EXPECT_EQ(engine_.sources().StopSource(u"none"), -1);

  // A plug-in without Start loads, and starting it reports false.
  engine_.plugin_files().Set(PluginKind::kImage, "FixtureNoStart.so");
  ASSERT_EQ(engine_.adders().AddVideoImageSource(u"still", u"s.png"), 0);
  EXPECT_FALSE(engine_.sources().StartSource(u"still"));
}

// The stop callback has no captures, so it counts through this global; the test sets it to 0
// before use.
int g_stop_callbacks = 0;

TEST_F(SourceManagerTest, StopCallbackAndTimestampFlags) {
  ASSERT_EQ(engine_.adders().AddVideoTavlin(u"movie"), 0);
  ASSERT_EQ(engine_.adders().AddAudioTavlin(u"music", u"m.mp3"), 0);
  g_stop_callbacks = 0;
  EXPECT_EQ(engine_.sources().RegVideoStopFunc(u"movie", [] { ++g_stop_callbacks; }), 0);
  // Only the registered video source calls back. A source without a callback and a null name do
  // nothing, so the count ends at 1.
  engine_.sources().DispatchVideoStopFunc(u"movie");
  engine_.sources().DispatchVideoStopFunc(u"music");
  engine_.sources().DispatchVideoStopFunc(nullptr);
  EXPECT_EQ(g_stop_callbacks, 1);
  // Stop callbacks can be registered only on video sources; "music" gives -1.
  EXPECT_EQ(engine_.sources().RegVideoStopFunc(u"music", nullptr), -1);

  // The flag arrives as 1 and the path as text. Each timestamp export accepts only a source from
  // its own table and gives -1 for the other.
  EXPECT_EQ(engine_.sources().SetVideoTimestampFlag(u"movie", true, u"/tmp/ts.txt"), 0);
  FixtureCallRecord call{};
  ASSERT_TRUE(tavlin_.LastCall(VideoInstance(u"movie"), "SetTimestampFlag", &call));
  EXPECT_EQ(call.args[0], 1);
  EXPECT_EQ(Str(call.text), u"/tmp/ts.txt");
  EXPECT_EQ(engine_.sources().SetVideoTimestampFlag(u"music", true, u"x"), -1);
  EXPECT_EQ(engine_.sources().SetAudioTimestampFlag(u"music", false, u"y"), 0);
  EXPECT_EQ(engine_.sources().SetAudioTimestampFlag(u"movie", false, u"y"), -1);
}

// ---- removing ----

TEST_F(SourceManagerTest, DeletingStopsThenDestroysExceptForForgottenScreens) {
  ASSERT_EQ(engine_.adders().AddVideoTavlin(u"movie"), 0);
  ASSERT_TRUE(engine_.sources().StartSource(u"movie"));
  void* movie = VideoInstance(u"movie");
  // Deleting a running video source stops it, then destroys it and removes the name: one Stop, one
  // Destroy, no instance left.
  EXPECT_EQ(engine_.adders().DeleteVideoSource(u"movie"), 0);
  EXPECT_FALSE(engine_.sources().IsVideoSource(u"movie"));
  EXPECT_EQ(tavlin_.InstanceCount(), 0);
  EXPECT_EQ(tavlin_.CallCount(nullptr, "Stop"), 1);
  EXPECT_EQ(tavlin_.CallCount(nullptr, "Destroy"), 1);
  (void)movie;
  // Deleting a name that is gone, or a null name, still returns 0.
  EXPECT_EQ(engine_.adders().DeleteVideoSource(u"movie"), 0);
  EXPECT_EQ(engine_.adders().DeleteVideoSource(nullptr), 0);

  ASSERT_EQ(engine_.adders().AddVideoScreenSource(u"desk", 0, 0, 0, 0, 0), 0);
  ASSERT_TRUE(engine_.sources().StartSource(u"desk"));
  // A screen source is stopped and removed from the table but not destroyed; its instance stays
  // alive.
  EXPECT_EQ(engine_.adders().DeleteScreenSource(u"desk"), 0);
  EXPECT_FALSE(engine_.sources().IsVideoSource(u"desk"));
  EXPECT_EQ(plexor_.InstanceCount(), 1);  // still alive
  EXPECT_EQ(plexor_.CallCount(nullptr, "Stop"), 1);
  EXPECT_EQ(plexor_.CallCount(nullptr, "Destroy"), 0);
  // The name can be added again: a new source.
  ASSERT_EQ(engine_.adders().AddVideoScreenSource(u"desk", 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(plexor_.InstanceCount(), 2);

  ASSERT_EQ(engine_.adders().AddAudioTavlin(u"music", u"m.mp3"), 0);
  // Unlike DeleteVideoSource, DeleteAudioSource gives -1 for an unknown or null name.
  EXPECT_EQ(engine_.adders().DeleteAudioSource(u"none"), -1);
  EXPECT_EQ(engine_.adders().DeleteAudioSource(nullptr), -1);
  EXPECT_EQ(engine_.adders().DeleteAudioSource(u"music"), 0);
  EXPECT_FALSE(engine_.sources().IsAudioSource(u"music"));
  EXPECT_EQ(dorvine_.InstanceCount(), 0);
}

// ---- pulls ----

TEST_F(SourceManagerTest, VideoSourceImageHandshakes) {
  ASSERT_EQ(engine_.adders().AddVideoScreenSource(u"desk", 0, 0, 0, 0, 0), 0);
  void* inst = VideoInstance(u"desk");
  uint32_t timestamp = 0;
  int32_t bits = 0;
  std::vector<uint8_t> buffer(64 * 48 * 4);
  int32_t size = static_cast<int32_t>(buffer.size());
  // No picture can come before the source starts or before one is pushed; both pulls give -2.
  EXPECT_EQ(
      engine_.sources().GetVideoSourceImage(u"desk", &timestamp, &bits, buffer.data(), &size, 0),
      -2);
  ASSERT_TRUE(engine_.sources().StartSource(u"desk"));
  EXPECT_EQ(
      engine_.sources().GetVideoSourceImage(u"desk", &timestamp, &bits, buffer.data(), &size, 0),
      -2);
  // Two pictures of 24 and 32 bits, pushed so the pulls below see one of each format.
  ASSERT_TRUE(plexor_.PushPicture(inst, 64, 48, 24, nullptr, 1000));
  ASSERT_TRUE(plexor_.PushPicture(inst, 64, 48, 32, nullptr, 2000));

  // A buffer of size 0: -3, the needed length, and the timestamp already on that picture.
  size = 0;
  EXPECT_EQ(
      engine_.sources().GetVideoSourceImage(u"desk", &timestamp, &bits, buffer.data(), &size, 0),
      -3);
  // 64 × 48 × 3 = 9216 bytes for the 24-bit picture. The timestamp is already 1000, so that
  // picture counts as handed over.
  EXPECT_EQ(size, 64 * 48 * 3);
  EXPECT_EQ(timestamp, 1000u);
  // Asking again with the same variable returns only the newer picture.
  size = static_cast<int32_t>(buffer.size());
  // The buffer holds exactly 64 × 48 × 4 = 12288 bytes, which is the length of the 32-bit picture
  // returned.
  EXPECT_EQ(
      engine_.sources().GetVideoSourceImage(u"desk", &timestamp, &bits, buffer.data(), &size, 0),
      64 * 48 * 4);
  EXPECT_EQ(timestamp, 2000u);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(buffer[100], plexor_.PatternByte(2000, 100));
  // The timestamp now equals the newest picture's, so there is nothing newer to return.
  EXPECT_EQ(
      engine_.sources().GetVideoSourceImage(u"desk", &timestamp, &bits, buffer.data(), &size, 0),
      -2);

  // Null arguments and unknown names.
  EXPECT_EQ(
      engine_.sources().GetVideoSourceImage(u"none", &timestamp, &bits, buffer.data(), &size, 0),
      -1);
  // A null timestamp, bit depth or size pointer gives -1.
  EXPECT_EQ(engine_.sources().GetVideoSourceImage(u"desk", nullptr, &bits, buffer.data(), &size, 0),
            -1);
  EXPECT_EQ(
      engine_.sources().GetVideoSourceImage(u"desk", &timestamp, nullptr, buffer.data(), &size, 0),
      -1);
  EXPECT_EQ(
      engine_.sources().GetVideoSourceImage(u"desk", &timestamp, &bits, buffer.data(), nullptr, 0),
      -1);
  // A 4 × 4 × 3 = 48-byte picture. A null buffer counts as too small whatever size claims, so the
  // call gives -3 and sets size to 48.
  ASSERT_TRUE(plexor_.PushPicture(inst, 4, 4, 24, nullptr, 3000));
  size = 100;
  EXPECT_EQ(engine_.sources().GetVideoSourceImage(u"desk", &timestamp, &bits, nullptr, &size, 0),
            -3);
  EXPECT_EQ(size, 48);
}

TEST_F(SourceManagerTest, PullsSurviveZeroAndNegativeFormats) {
  // These formats give a first scratch capacity of 0, so the scratch buffer starts empty.
  engine_.SetGlobalVideoFormat(0, -360, 0);
  engine_.SetGlobalAudioFormat(-1, 0, 2);
  ASSERT_EQ(engine_.adders().AddVideoScreenSource(u"desk", 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(engine_.adders().AddAudioTavlin(u"music", u"m.mp3"), 0);
  ASSERT_TRUE(engine_.sources().StartSource(u"desk"));
  ASSERT_TRUE(engine_.sources().StartSource(u"music"));
  void* desk = VideoInstance(u"desk");
  void* music = AudioInstance(u"music");
  ASSERT_TRUE(plexor_.PushPicture(desk, 8, 8, 24, nullptr, 10));
  ASSERT_TRUE(plexor_.PushPicture(desk, 8, 8, 24, nullptr, 20));
  uint32_t timestamp = 0;
  int32_t bits = 0;
  uint8_t buffer[256];
  int32_t size = sizeof(buffer);
  // The empty scratch buffer grows on the first picture, which is passed over.
  EXPECT_EQ(engine_.sources().GetVideoSourceImage(u"desk", &timestamp, &bits, buffer, &size, 0),
            -2);
  EXPECT_EQ(timestamp, 10u);
  EXPECT_EQ(engine_.sources().GetVideoSourceImage(u"desk", &timestamp, &bits, buffer, &size, 0),
            8 * 8 * 3);
  EXPECT_EQ(timestamp, 20u);

  const uint8_t pcm[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_TRUE(dorvine_.PushPcm(music, pcm, 16, 5));
  ASSERT_TRUE(dorvine_.PushPcm(music, pcm, 16, 6));
  size = sizeof(buffer);
  // Audio works the same way: the block at 5 is lost while the buffer grows, and the block at 6
  // comes back whole, 16 bytes ending in 16.
  EXPECT_EQ(engine_.sources().GetAudioBuffer(u"music", &timestamp, buffer, &size, 0),
            -2);  // lost, buffer grows
  EXPECT_EQ(engine_.sources().GetAudioBuffer(u"music", &timestamp, buffer, &size, 0), 16);
  EXPECT_EQ(timestamp, 6u);
  EXPECT_EQ(buffer[15], 16);
}

// GetAudioBuffer looks in the audio table first, then in the video table. The movie's sound is
// reached through its video source.
TEST_F(SourceManagerTest, AudioBufferPullsFromAudioThenVideo) {
  ASSERT_EQ(engine_.adders().AddAudioTavlin(u"music", u"m.mp3"), 0);
  ASSERT_EQ(engine_.adders().AddVideoTavlin(u"movie"), 0);
  ASSERT_TRUE(engine_.sources().StartSource(u"music"));
  ASSERT_TRUE(engine_.sources().StartSource(u"movie"));
  const uint8_t pcm[4] = {9, 8, 7, 6};
  ASSERT_TRUE(dorvine_.PushPcm(AudioInstance(u"music"), pcm, 4, 77));
  ASSERT_TRUE(tavlin_.PushPcm(VideoInstance(u"movie"), pcm, 4, 88));
  uint32_t timestamp = 0;
  uint8_t buffer[4];
  int32_t size = 2;
  // Two bytes are too few. The call gives -3, asks for 4, and moves the timestamp to 77.
  EXPECT_EQ(engine_.sources().GetAudioBuffer(u"music", &timestamp, buffer, &size, 0), -3);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(timestamp, 77u);
  // The -3 left 77 in the timestamp, so the next pull asks for something newer than the only
  // block.
  size = 4;
  EXPECT_EQ(engine_.sources().GetAudioBuffer(u"music", &timestamp, buffer, &size, 0),
            -2);  // taken out already
  EXPECT_EQ(engine_.sources().GetAudioBuffer(u"movie", &timestamp, buffer, &size, 0), 4);
  EXPECT_EQ(timestamp, 88u);
  EXPECT_EQ(buffer[0], 9);
  // An unknown name or a null timestamp gives -1.
  EXPECT_EQ(engine_.sources().GetAudioBuffer(u"none", &timestamp, buffer, &size, 0), -1);
  EXPECT_EQ(engine_.sources().GetAudioBuffer(u"music", nullptr, buffer, &size, 0), -1);
}

TEST_F(SourceManagerTest, DisplayImageGoesStraightIntoTheHostBuffer) {
  ASSERT_EQ(engine_.adders().AddVideoScreenSource(u"desk", 0, 0, 0, 0, 0), 0);
  void* inst = VideoInstance(u"desk");
  ASSERT_TRUE(engine_.sources().StartSource(u"desk"));
  ASSERT_TRUE(plexor_.PushPicture(inst, 4, 2, 24, nullptr, 50));
  uint32_t timestamp = 0;
  int32_t bits = 0;
  uint8_t buffer[24] = {};
  int32_t size = sizeof(buffer);
  // The 4 × 2 × 3 = 24-byte picture is written by the plug-in itself. The buffer address it
  // received is the host's own, so no scratch copy happens.
  EXPECT_EQ(engine_.sources().GetDisplaySourceImage(u"desk", &timestamp, &bits, buffer, &size, 0),
            24);
  EXPECT_EQ(buffer[23], plexor_.PatternByte(50, 23));
  FixtureCallRecord call{};
  ASSERT_TRUE(plexor_.LastCall(inst, "GetDisplayImage", &call));
  EXPECT_EQ(call.args[3], reinterpret_cast<intptr_t>(buffer));
  // Nothing newer: the plug-in leaves *size, which is what comes back.
  EXPECT_EQ(engine_.sources().GetDisplaySourceImage(u"desk", &timestamp, &bits, buffer, &size, 0),
            24);
  ASSERT_TRUE(plexor_.PushPicture(inst, 4, 2, 24, nullptr, 60));
  // With a null buffer the call still returns 24 and moves the timestamp to the new picture's 60.
  EXPECT_EQ(engine_.sources().GetDisplaySourceImage(u"desk", &timestamp, &bits, nullptr, &size, 0),
            24);
  EXPECT_EQ(timestamp, 60u);
  EXPECT_EQ(engine_.sources().GetDisplaySourceImage(u"none", &timestamp, &bits, buffer, &size, 0),
            -1);
  EXPECT_EQ(engine_.sources().GetDisplaySourceImage(u"desk", &timestamp, &bits, buffer, nullptr, 0),
            -1);
}

// Every export taking pointers, called with null ones: failure results, no crash.
TEST_F(SourceManagerTest, NullArgumentsNeverCrash) {
  ASSERT_EQ(engine_.adders().AddVideoTavlin(u"v"), 0);
  ASSERT_EQ(engine_.adders().AddAudioTavlin(u"a", u"a.mp3"), 0);
  // The null name is cast so the braced list has the single type const char16_t*.
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"v", u"a"}) {
    engine_.sources().SetVideoFormat(name, 1, 1, 1);
    engine_.sources().SetAudioFormat(name, 1, 1, 1);
    EXPECT_EQ(engine_.sources().GetAudioFormat(name, nullptr, nullptr, nullptr), -1);
    engine_.sources().GetVideoColorInterface(name, 0);
    EXPECT_FALSE(engine_.sources().GetVideoColorSetting(name, nullptr, nullptr));
    EXPECT_FALSE(engine_.sources().SetVideoColorSetting(name, nullptr, 0));
    engine_.sources().SetScreenCoordinate(name, 0, 0, 0, 0, 0);
    EXPECT_FALSE(engine_.sources().GetDuration(name, nullptr));
    engine_.sources().GetAudioFileDuration(name);
    EXPECT_FALSE(engine_.sources().IsPausable(name, nullptr));
    engine_.sources().Pause(name);
    EXPECT_FALSE(engine_.sources().IsSeekable(name, nullptr));
    EXPECT_FALSE(engine_.sources().GetTime(name, nullptr));
    engine_.sources().SetTime(name, 0);
    EXPECT_FALSE(engine_.sources().GetAudioVolume(name, nullptr));
    engine_.sources().SetAudioVolume(name, 0);
    engine_.sources().SetVideoPlayingFile(name);
    EXPECT_LT(engine_.sources().SetAudioPlayingFile(name, nullptr), 0);
    EXPECT_LT(engine_.sources().GetAudioPlayingFile(name, nullptr), 0);
    EXPECT_LT(engine_.sources().PlayAudioEffect(name, nullptr), 0);
    engine_.sources().SetPlayingMode(name, 0);
    engine_.sources().RegVideoStopFunc(name, nullptr);
    engine_.sources().DispatchVideoStopFunc(name);  // a null callback is not called
    engine_.sources().SetVideoTimestampFlag(name, false, nullptr);
    engine_.sources().SetAudioTimestampFlag(name, false, nullptr);
    EXPECT_EQ(engine_.sources().GetVideoSourceImage(name, nullptr, nullptr, nullptr, nullptr, 0),
              -1);
    EXPECT_EQ(engine_.sources().GetDisplaySourceImage(name, nullptr, nullptr, nullptr, nullptr, 0),
              -1);
    EXPECT_EQ(engine_.sources().GetAudioBuffer(name, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(engine_.devices().GetVideoFormat(name, 0, nullptr, nullptr, nullptr, nullptr), -1);
    engine_.adders().DeleteVideoImageSource(name, nullptr);
    EXPECT_LT(engine_.adders().DeleteAudioFile(name, nullptr), 0);
  }
  // The exported free functions with one name argument each give -1 for a null name.
  for (auto add :
       {AddVideoCaptureSource, AddSorrin, AddVideoTavlin, AddVideoNetSource, AddAudioNetSource})
    EXPECT_EQ(add(nullptr), -1);
  // The two-argument exports give -1 when either the name or the file is null.
  for (auto add : {AddVideoImageSource, AddMervex, AddAudioTavlin, AddYsolde}) {
    EXPECT_EQ(add(nullptr, u"f"), -1);
    EXPECT_EQ(add(u"n", nullptr), -1);
  }
  EXPECT_EQ(engine_.adders().AddVideoScreenSource(nullptr, 0, 0, 0, 0, 0), -1);
  EXPECT_FALSE(engine_.sources().StartSource(nullptr));
  EXPECT_EQ(engine_.sources().StopSource(nullptr), -1);
  EXPECT_FALSE(engine_.sources().IsVideoSource(nullptr));
  EXPECT_FALSE(engine_.sources().IsAudioSource(nullptr));
  // DeleteScreenSource, like DeleteVideoSource, returns 0 for a null name.
  EXPECT_EQ(engine_.adders().DeleteScreenSource(nullptr), 0);
  // The sources are untouched.
  EXPECT_TRUE(engine_.sources().IsVideoSource(u"v"));
  EXPECT_TRUE(engine_.sources().IsAudioSource(u"a"));
}

}  // namespace
