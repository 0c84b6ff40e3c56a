// Copyright the Velmora authors.
// The record pipeline from two rings fed in real time: video encoder (CRF, with and without
// resizing, 24- and 32-bit pictures), AAC-LC audio encoder and recorder, checked by decoding the
// file with ffprobe and ffmpeg.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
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

struct PipelineCase {
  int output_width, output_height, encode_width, encode_height, format;
};

class RecordPipelineTest : public ::testing::TestWithParam<PipelineCase> {};

// Picture: top half red, bottom half blue on screen; rows stored bottom-up.
std::vector<uint8_t> TwoBands(int width, int height, int format, int frame) {
  int bpp = format / 8;
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * bpp);
  for (int row = 0; row < height; ++row) {
    bool bottom_half = row < height / 2;  // first rows in memory are the bottom lines
    for (int x = 0; x < width; ++x) {
      uint8_t* p = picture.data() + (static_cast<size_t>(row) * width + x) * bpp;
      p[0] = bottom_half ? 230 : 20;  // blue
      p[1] = static_cast<uint8_t>((x + frame) & 15);
      p[2] = bottom_half ? 20 : 230;  // red
      if (bpp == 4)
        p[3] = 255;
    }
  }
  return picture;
}

TEST_P(RecordPipelineTest, RecordsADecodableFile) {
  const PipelineCase c = GetParam();
  CFrameRing video_ring(15, c.output_width * c.output_height * 4);
  CFrameRing audio_ring(400, 4096);
  std::string path = ::testing::TempDir() + "record_pipeline_" + std::to_string(getpid()) + "_" +
                     std::to_string(c.encode_width) + "_" + std::to_string(c.format) + ".flv";

  auto recorder = std::make_unique<CFlvWriteThread>();
  ASSERT_TRUE(recorder->OpenFile(path));
  COutputChain chain(COutputChain::Kind::kRecording, std::move(recorder));
  OutputFormat format;
  format.video.output_width = c.output_width;
  format.video.output_height = c.output_height;
  format.video.encode_width = c.encode_width;
  format.video.encode_height = c.encode_height;
  ASSERT_EQ(chain.CreateEncoders(&video_ring, &audio_ring, format), COutputChain::kOk);
  ASSERT_FALSE(chain.audio_encoder()->UsesSbr());  // no HE-AAC library beside the test program
  chain.Start();

  // 1.5 s of pictures at 15 frames/s and sound blocks of 1024 sample frames.
  std::vector<int16_t> block(2048);
  int sample = 0;
  auto start = std::chrono::steady_clock::now();
  int frames = 0, blocks = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    if (frames * 1000 / 15 <= elapsed) {
      std::vector<uint8_t> picture = TwoBands(c.output_width, c.output_height, c.format, frames);
      video_ring.Write(base::TickCount(), c.format, picture.data(),
                       static_cast<int>(picture.size()));
      ++frames;
    }
    if (blocks * 1024 * 1000 / 44100 <= elapsed) {
      for (size_t i = 0; i < block.size(); i += 2, ++sample)
        block[i] = block[i + 1] = static_cast<int16_t>(6000 * std::sin(sample * 0.0627));
      audio_ring.Write(base::TickCount(), 0, reinterpret_cast<uint8_t*>(block.data()), 4096);
      ++blocks;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  chain.Stop();

  std::vector<uint8_t> file = flv_test::ReadFile(path);
  std::string error;
  std::vector<flv_test::Tag> tags = flv_test::ParseTags(file, &error);
  EXPECT_EQ(error, "");
  ASSERT_GE(tags.size(), 10u);
  EXPECT_EQ(tags[0].type, 18);
  EXPECT_EQ(tags[1].body[0], 0x17);
  EXPECT_EQ(tags[2].body, (std::vector<uint8_t>{0xAF, 0x00, 0x12, 0x10}));
  uint32_t last[32] = {};
  bool seen[32] = {};
  for (size_t i = 3; i < tags.size(); ++i) {
    int type = tags[i].type;
    if (!seen[type]) {
      // One base for both streams: the first media tag is at 0, the other stream's first follows
      // by what separated them.
      EXPECT_EQ(tags[i].timestamp == 0u || i > 3, true) << "first media tag";
      EXPECT_LT(tags[i].timestamp, 1000u) << "first tag of type " << type;
      if (type == 9) {
        EXPECT_EQ(tags[i].body[0], 0x17) << "the first picture is an IDR picture";
      }
    }
    if (seen[type]) {
      EXPECT_GT(tags[i].timestamp, last[type]) << "tag " << i;
    }
    seen[type] = true;
    last[type] = tags[i].timestamp;
  }
  EXPECT_TRUE(seen[8] && seen[9]);
  // Stopping drains the encoders and the recorder: every picture written before Stop is in the
  // file, and all the sound (the AAC encoder adds one unit for its delay).
  size_t video_tags = 0, audio_tags = 0;
  for (size_t i = 3; i < tags.size(); ++i)
    (tags[i].type == 9 ? video_tags : audio_tags) += 1;
  EXPECT_EQ(video_tags, static_cast<size_t>(frames));
  EXPECT_GE(audio_tags, static_cast<size_t>(blocks));

  std::string streams = media_probe::Streams(path);
  EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
  EXPECT_NE(streams.find("profile=Main"), std::string::npos) << streams;
  EXPECT_NE(streams.find("width=" + std::to_string(c.encode_width)), std::string::npos);
  EXPECT_NE(streams.find("height=" + std::to_string(c.encode_height)), std::string::npos);
  EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams;
  EXPECT_EQ(media_probe::DecodeErrors(path), "");

  // The picture is upright: red at the top, blue at the bottom of the decoded first frame.
  std::string rgb = media_probe::Run("ffmpeg -nostdin -v error -i '" + path +
                                     "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  ASSERT_EQ(rgb.size(), static_cast<size_t>(c.encode_width) * c.encode_height * 3);
  auto pixel = [&](int x, int y) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(rgb.data()) +
                       (static_cast<size_t>(y) * c.encode_width + x) * 3;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  std::vector<int> top = pixel(c.encode_width / 2, c.encode_height / 8);
  std::vector<int> bottom = pixel(c.encode_width / 2, c.encode_height * 7 / 8);
  EXPECT_GT(top[0], 150);
  EXPECT_LT(top[2], 100);
  EXPECT_GT(bottom[2], 150);
  EXPECT_LT(bottom[0], 100);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Sizes,
                         RecordPipelineTest,
                         ::testing::Values(PipelineCase{160, 120, 160, 120, 24},
                                           PipelineCase{320, 240, 160, 120, 24},
                                           PipelineCase{160, 120, 160, 120, 32}),
                         [](const ::testing::TestParamInfo<PipelineCase>& info) {
                           const PipelineCase& c = info.param;
                           return std::to_string(c.output_width) + "to" +
                                  std::to_string(c.encode_width) + "_" + std::to_string(c.format);
                         });

}  // namespace
