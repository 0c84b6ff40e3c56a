// Copyright the Velmora authors.
// A recording whose process is killed with SIGKILL: every tag written before the kill is whole
// in the file (each is flushed as written), so ffmpeg decodes the file up to its last whole tag.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/frame_ring.h"
#include "base/tick_count.h"
#include "engine/encode/audio_encode_thread.h"
#include "engine/encode/video_encode_thread.h"
#include "engine/output/flv_write_thread.h"
#include "engine/output/output_chain.h"
#include "engine/testing/flv_file_reader.h"
#include "engine/testing/media_probe.h"

namespace {

// The child: records from two rings fed in real time until it is killed.
[[noreturn]] void RecordForever(const std::string& path) {
  CFrameRing video_ring(15, 320 * 240 * 4);
  CFrameRing audio_ring(400, 4096);
  auto recorder = std::make_unique<CFlvWriteThread>();
  if (!recorder->OpenFile(path))
    _exit(2);
  COutputChain chain(COutputChain::Kind::kRecording, std::move(recorder));
  OutputFormat format;
  format.video.output_width = format.video.encode_width = 320;
  format.video.output_height = format.video.encode_height = 240;
  if (chain.CreateEncoders(&video_ring, &audio_ring, format) != COutputChain::kOk)
    _exit(3);
  chain.Start();
  std::vector<uint8_t> picture(320 * 240 * 3);
  std::vector<int16_t> block(2048);
  auto start = std::chrono::steady_clock::now();
  for (int frame = 0, blocks = 0, sample = 0;;) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    if (frame * 1000 / 15 <= ms) {
      for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>((i * 31 + frame * 7) ^ (i >> 9));
      video_ring.Write(base::TickCount(), 24, picture.data(), static_cast<int>(picture.size()));
      ++frame;
    }
    if (blocks * 1024 * 1000 / 44100 <= ms) {
      for (size_t i = 0; i < block.size(); i += 2, ++sample)
        block[i] = block[i + 1] = static_cast<int16_t>(5000 * std::sin(sample * 0.05));
      audio_ring.Write(base::TickCount(), 0, reinterpret_cast<uint8_t*>(block.data()), 4096);
      ++blocks;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
}

TEST(RecorderKillTest, FileDecodesUpToItsLastWholeTag) {
  const std::string path =
      ::testing::TempDir() + "recorder_kill_" + std::to_string(getpid()) + ".flv";
  std::remove(path.c_str());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    RecordForever(path);

  // Kill it once a good number of video tags is in the file (bounded wait).
  size_t video_tags = 0;
  for (int i = 0; i < 400 && video_tags < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    video_tags = 0;
    for (const flv_test::Tag& tag : flv_test::ParseTags(flv_test::ReadFile(path), nullptr))
      video_tags += tag.type == 9;
  }
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(video_tags, 20u);

  // Cut the file after its last whole tag and decode that.
  std::vector<uint8_t> file = flv_test::ReadFile(path);
  std::string error;
  std::vector<flv_test::Tag> tags = flv_test::ParseTags(file, &error);
  EXPECT_EQ(error, "");
  size_t whole = 13;
  size_t video_count = 0;
  for (const flv_test::Tag& tag : tags) {
    whole += 11 + tag.body.size() + 4;
    video_count += tag.type == 9 && tag.body[1] == 1;
  }
  const std::string cut = path + ".whole.flv";
  {
    std::ofstream out(cut, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(whole));
  }
  EXPECT_EQ(media_probe::DecodeErrors(cut), "");
  std::string frames = media_probe::Run(
      "ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames "
      "-of csv=p=0 '" +
      cut + "' 2>&1");
  EXPECT_EQ(std::stoul(frames), video_count) << frames;
  std::remove(path.c_str());
  std::remove(cut.c_str());
}

}  // namespace
