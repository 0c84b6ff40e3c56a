// Copyright the Velmora authors.
// The broadcast program publishing over SRT (--publish srt://...) to a real SRT listener, with the
// virtual devices: it exits 0, the listener's copy decodes as H.264 and AAC, and neither the
// stream id nor the passphrase appears in anything it prints.

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

#include "engine/testing/media_probe.h"
#include "tests/srt/srt_listener.h"

namespace {

TEST(SrtBroadcastTest, PublishesOverSrtWithTheSecretsHidden) {
  if (!SrtListener::Available())
    GTEST_SKIP() << "srt-live-transmit (srt-tools) is not installed";
  setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
  SrtListener listener("right-passphrase-1");
  ASSERT_TRUE(listener.Start("cast.ts")) << listener.log();
  const std::string address = "srt://127.0.0.1:" + std::to_string(listener.port());
  // Both of its outputs, merged; the address quoted for the shell.
  int status = -1;
  const std::string printed =
      media_probe::Run("timeout 30 '" VELMORA_BROADCAST_PROGRAM "' -d 3 -q -p '" + address +
                           "?streamid=secret-stream-7&passphrase=right-passphrase-1' 2>&1",
                       &status);
  listener.Stop();
  ASSERT_EQ(status, 0) << printed;
  EXPECT_NE(printed.find("published to " + address +
                         "?streamid=****&passphrase=****: bytes sent not measured over SRT"),
            std::string::npos)
      << printed;
  for (const char* secret : {"secret-stream-7", "right-passphrase-1"})
    EXPECT_EQ(printed.find(secret), std::string::npos) << printed;
  const std::string streams = media_probe::Streams(listener.Path("cast.ts"));
  EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams;
  EXPECT_EQ(media_probe::DecodeErrors(listener.Path("cast.ts")), "");
}

}  // namespace
