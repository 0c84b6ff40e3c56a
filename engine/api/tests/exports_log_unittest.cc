// Copyright the Velmora authors.
// The host's log callback (VelmoraSetLogCallback) hears why an export failed, from the engine and
// from the plug-ins it loaded (through their log export), with stream keys masked.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/utf16.h"
#include "engine/testing/engine_test_support.h"
#include "engine/testing/wait_for.h"
#include "standins/fixtures/fixture_control_client.h"
#include "velmora.h"

namespace {

class LogCallbackTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    VelmoraSetLogCallback(&Keep, this);
  }
  void TearDown() override {
    EngineTest::TearDown();
    VelmoraSetLogCallback(nullptr, nullptr);
  }

  static void Keep(int32_t level, const char* component, const char* message, void* user) {
    auto* self = static_cast<LogCallbackTest*>(user);
    std::lock_guard<std::mutex> hold(self->lock_);
    self->lines_.push_back(std::string(base::LogLevelName(level)) + " " + component + ": " +
                           message);
  }

  // Whether a line holding every one of |parts| was heard, waiting up to 20 s for threads.
  bool Heard(std::initializer_list<std::string> parts) {
    return WaitFor(
        [&] {
          std::lock_guard<std::mutex> hold(lock_);
          for (const std::string& line : lines_) {
            bool all = true;
            for (const std::string& part : parts)
              all = all && line.find(part) != std::string::npos;
            if (all)
              return true;
          }
          return false;
        },
        std::chrono::seconds(20));
  }

  std::string All() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string all;
    for (const std::string& line : lines_)
      all += line + "\n";
    return all;
  }

  std::mutex lock_;  // guards lines_
  std::vector<std::string> lines_;
};

TEST_F(LogCallbackTest, APlugInThatDoesNotLoadSaysWhy) {
  // Not there at all: where the engine looked.
  engine_.plugin_files().Set(PluginKind::kCamera, "NoSuchCamera.so");
  EXPECT_EQ(engine_.devices().GetVideoDeviceNum(), 0);
  EXPECT_TRUE(
      Heard({"error engine: plug-in NoSuchCamera.so not loaded: cannot find "
             "NoSuchCamera.so in /"}))
      << All();

  // Present but without a required function: which one.
  engine_.plugin_files().Set(PluginKind::kImage, "FixtureNoDestroy.so");
  EXPECT_EQ(engine_.adders().AddVideoImageSource(u"still", u"a.png"),
            VELMORA_ADD_VIDEO_PLUGIN_NOT_LOADED);
  EXPECT_TRUE(
      Heard({"plug-in FixtureNoDestroy.so not loaded: missing the required function "
             "Destroy in /"}))
      << All();

  // Refusing to create its instance: the plug-in's own reason reaches the host's callback
  // through the sink the engine handed it, then the engine's line.
  engine_.plugin_files().Set(PluginKind::kImage, "");
  FixturePlugin quilla("Quilla.so");
  ASSERT_TRUE(quilla.ok());
  quilla.Reset();
  quilla.SetCreateFails(true);
  EXPECT_EQ(engine_.adders().AddVideoImageSource(u"still", u"a.png"),
            VELMORA_ADD_VIDEO_PLUGIN_NOT_LOADED);
  quilla.SetCreateFails(false);
  EXPECT_TRUE(Heard({"error fixture: CreateInstance refused"})) << All();
  EXPECT_TRUE(Heard({"error engine: plug-in Quilla.so refused to open \"a.png\""})) << All();
  EXPECT_EQ(All().find("Quilla.so not loaded"), std::string::npos) << All();
}

TEST_F(LogCallbackTest, AMissingDeviceIsNamedWithTheDevicesThatExist) {
  FixturePlugin camera("FixtureCamera.so");
  ASSERT_TRUE(camera.ok());
  camera.Reset();
  const char16_t* ids[] = {u"id-a", u"id-b"};
  const char16_t* names[] = {u"Cam A", u"Cam B"};
  camera.SetDevices(ids, names, 2);
  engine_.plugin_files().Set(PluginKind::kCamera, "FixtureCamera.so");
  EXPECT_EQ(engine_.adders().AddVideoCaptureSource(u"Cam C"), VELMORA_ADD_CAPTURE_NO_DEVICE);
  EXPECT_TRUE(Heard({"error engine: no camera named \"Cam C\"; devices: \"Cam A\", \"Cam B\""}))
      << All();

  camera.SetDevices(nullptr, nullptr, 0);
  engine_.devices().video_devices().clear();
  EXPECT_EQ(engine_.adders().AddVideoCaptureSource(u"Cam C"), VELMORA_ADD_CAPTURE_NO_DEVICE);
  EXPECT_TRUE(Heard({"no camera named \"Cam C\"; the plug-in FixtureCamera.so lists no device"}))
      << All();
}

// The key is masked in the address and nowhere else: a short key that is also a word, or part
// of one, of the rest of the message ("on" in "connection", "a" in "failed", "live" the
// application's name, "1" in the host) leaves that text as it is.
TEST_F(LogCallbackTest, ARefusedPublishUrlIsLoggedWithItsKeyMaskedInTheAddressOnly) {
  // A port that is bound but never listens refuses every connection.
  const int closed = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(closed, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  for (const char* key : {"secret-key-123", "a", "on", "live", "1", "e"}) {
    SCOPED_TRACE(key);
    {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.clear();
    }
    const std::u16string url = base::UTF8ToUTF16("rtmp://" + host + "/live/" + key);
    ASSERT_TRUE(engine_.outputs().SetRtmpPublishUrl(url.c_str(), nullptr, nullptr));
    ASSERT_EQ(engine_.outputs().StartPublish(), VELMORA_PUBLISH_OK);
    const std::string expected = "warning rtmp: cannot publish to rtmp://" + host +
                                 "/live/****: TCP connection to " + host +
                                 " failed: Connection refused";
    EXPECT_TRUE(Heard({expected})) << All();
    EXPECT_TRUE(Heard({"error rtmp: none of the 1 publish URLs could be reached"})) << All();
    engine_.outputs().StopPublish();
    std::lock_guard<std::mutex> hold(lock_);
    bool exact = false;
    for (const std::string& line : lines_) {
      exact = exact || line == expected;
      EXPECT_EQ(line.find("/live/" + std::string(key)), std::string::npos) << line;
    }
    EXPECT_TRUE(exact) << "no line is exactly: " << expected;
  }
  close(closed);
}

TEST_F(LogCallbackTest, AnUnwritableRecordPathGivesThePathAndTheReason) {
  EXPECT_EQ(engine_.outputs().StartRecord(u"/nonexistent-folder/out.flv"),
            VELMORA_RECORD_FILE_NOT_OPENED);
  EXPECT_TRUE(
      Heard({"error record: cannot open the recording file /nonexistent-folder/out.flv: "
             "No such file or directory"}))
      << All();
}

}  // namespace
