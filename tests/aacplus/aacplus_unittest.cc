// Copyright the Velmora authors.
// The HE-AAC path: libaacplusvix.so beside the program is preferred over one on the library
// search path, a library without its configuration function is passed over for AAC-LC, the
// configuration reaches the library, and the SBR flag reaches the recorded sequence header.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/frame_ring.h"
#include "base/paths.h"
#include "base/tick_count.h"
#include "engine/encode/aac_plus_encoder.h"
#include "engine/encode/audio_encode_thread.h"
#include "engine/output/flv_write_thread.h"
#include "engine/output/output_chain.h"
#include "engine/testing/flv_file_reader.h"

namespace {

std::string Identity(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle)
    return "not loaded";
  auto identity = reinterpret_cast<const char* (*)()>(dlsym(handle, "aacplusStandinIdentity"));
  std::string result = identity ? identity() : "no identity";
  dlclose(handle);
  return result;
}

TEST(AacPlusEncoderTest, LibraryBesideProgramIsPreferred) {
  CAACPlusEncoder encoder;
  // Open reports success as 1 and failure as 0.
  ASSERT_EQ(encoder.Open(44100, 2, 16, 32), 1);
  EXPECT_EQ(encoder.library_path(), base::JoinPath(base::ProgramFolder(), "libaacplusvix.so"));
  EXPECT_EQ(Identity(encoder.library_path()), "beside");
  EXPECT_TRUE(encoder.UsesSbr());
  EXPECT_FALSE(encoder.SecondCapability());
  EXPECT_EQ(encoder.InputSamples(), 4096);
  EXPECT_EQ(encoder.MaxOutputBytes(), 1536);
}

TEST(AacPlusEncoderTest, FallsBackToTheLibrarySearch) {
  CAACPlusEncoder encoder("libaacplusvix_search.so");
  ASSERT_EQ(encoder.Open(44100, 2, 16, 32), 1);
  EXPECT_EQ(encoder.library_path(), "libaacplusvix_search.so");
  EXPECT_EQ(Identity("libaacplusvix_search.so"), "search");
}

TEST(AacPlusEncoderTest, MissingLibraryOrConfigurationFunctionFails) {
  // Both an absent library and one lacking the configuration function make Open fail with 0.
  EXPECT_EQ(CAACPlusEncoder("libaacplusvix_absent.so").Open(44100, 2, 16, 32), 0);
  EXPECT_EQ(CAACPlusEncoder("libaacplusvix_noconfig.so").Open(44100, 2, 16, 32), 0);
  // The thread then encodes AAC-LC.
  CFrameRing ring(4, 4096);
  // Built on the library without its configuration function, the thread encodes AAC-LC, so it
  // reports no SBR while its output bound stays 1536 bytes.
  CAudioEncodeThread thread(&ring, {}, AudioEncodeFormat{44100, 16, 2, 32},
                            "libaacplusvix_noconfig.so");
  EXPECT_FALSE(thread.UsesSbr());
  EXPECT_EQ(thread.MaxOutputBytes(), 1536);
}

TEST(AacPlusEncoderTest, ConfigurationAndFramesOfOneCall) {
  CAACPlusEncoder encoder;
  ASSERT_EQ(encoder.Open(48000, 1, 16, 32), 1);
  // The encoder already holds the library, so `last` stays callable after this extra reference is
  // closed.
  void* handle = dlopen(encoder.library_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto last = reinterpret_cast<bool (*)(aacplusEncConfiguration*)>(
      dlsym(handle, "aacplusStandinLastConfiguration"));
  dlclose(handle);
  ASSERT_NE(last, nullptr);
  aacplusEncConfiguration configuration{};
  ASSERT_TRUE(last(&configuration));
  // Open's last argument is in kbit/s: 32 arrives as 32000, and the one input channel is also the
  // output channel count.
  EXPECT_EQ(configuration.bitRate, 32000);
  EXPECT_EQ(configuration.nChannelsIn, 1);
  EXPECT_EQ(configuration.nChannelsOut, 1);
  EXPECT_EQ(configuration.bandWidth, 0);
  EXPECT_EQ(configuration.inputFormat, 0);
  EXPECT_EQ(configuration.outputFormat, 0);
  // A call that completes no frame gives 0 bytes.
  std::vector<uint8_t> pcm(4096), out(encoder.MaxOutputBytes());
  int length = -1;
  EXPECT_EQ(encoder.Encode(pcm.data(), 1024, out.data(), &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(encoder.Encode(pcm.data(), 1024, out.data(), &length), 11);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 11), "HEAAC000000");
}

TEST(AacPlusEncoderTest, SbrFlagReachesRecordedSequenceHeader) {
  CFrameRing ring(400, 4096);
  CFrameRing no_pictures(15, 16);
  // The process id keeps test runs that share a working folder from writing one file.
  std::string path = "aacplus_sbr_" + std::to_string(getpid()) + ".flv";
  auto recorder = std::make_unique<CFlvWriteThread>();
  ASSERT_TRUE(recorder->OpenFile(path));
  // No pictures come: the stream's SPS and PPS are handed over by hand.
  const uint8_t sps[] = {0x67, 0x4D, 0x40, 0x1E};
  const uint8_t pps[] = {0x68, 0xEE};
  // The picture ring stays empty, so the recorder never sees a picture from which it could take
  // these headers.
  recorder->SetAvcHeaders(sps, 4, pps, 2);
  COutputChain chain(COutputChain::Kind::kRecording, std::move(recorder));
  ASSERT_EQ(chain.CreateEncoders(&no_pictures, &ring, OutputFormat()), COutputChain::kOk);
  ASSERT_TRUE(chain.audio_encoder()->UsesSbr());
  chain.Start();

  std::vector<uint8_t> block(4096, 0);
  uint32_t t = base::TickCount();
  // The blocks are 23 ms apart, starting at the current tick.
  for (int i = 0; i < 8; ++i)
    ring.Write(t + 23 * i, 0, block.data(), 4096);

  std::vector<flv_test::Tag> tags;
  // Polls for at most 200 × 20 ms, about 4 s, until the file holds five tags.
  for (int tries = 0; tries < 200; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tags = flv_test::ParseTags(flv_test::ReadFile(path), nullptr);
    if (tags.size() >= 5)
      break;
  }
  // Stopping before the assertions lets the encoder and writer threads end even when a check
  // fails.
  chain.Stop();

  ASSERT_GE(tags.size(), 5u);
  // Tag type 8 is FLV audio; this third tag is the audio sequence header that carries the SBR
  // configuration.
  EXPECT_EQ(tags[2].type, 8);
  EXPECT_EQ(tags[2].body, (std::vector<uint8_t>{0xAF, 0x00, 0x13, 0x90, 0x56, 0xE5, 0xA0}));
  // Eight blocks of 2048 samples complete four HE-AAC frames of the stand-in.
  EXPECT_EQ(tags[3].type, 8);
  // The first two body bytes are the FLV audio tag header, so the frame bytes start at offset 2.
  EXPECT_EQ(std::string(tags[3].body.begin() + 2, tags[3].body.end()), "HEAAC000000");
  EXPECT_EQ(tags[3].timestamp, 0u);
  // Each frame spans two blocks 23 ms apart, so consecutive frames lie 2 × 23 = 46 ms apart.
  EXPECT_EQ(tags[4].timestamp, 46u);
  std::remove(path.c_str());
}

}  // namespace
