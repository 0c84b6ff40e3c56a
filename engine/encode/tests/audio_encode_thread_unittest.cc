// Copyright the Velmora authors.
// CAudioEncodeThread with AAC-LC: units stamped so that a sound decodes at the time it had in the
// mixer's blocks, the drained units included, read back with libavcodec's AAC decoder the way a
// player reads FLV (no priming count: each decoded frame sits at its packet's time).

#include "engine/encode/audio_encode_thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "base/frame_ring.h"
#include "base/tick_count.h"

namespace {

constexpr int kChannels = 2;
constexpr int kBlockFrames = 1024;  // the mixer's block: 1024 stereo 16-bit sample frames
constexpr int kBlocks = 30;
constexpr double kThreshold = 0.1;  // a fifth of the burst's amplitude

// Keeps every audio unit with its time; called on the loop thread, read after Join.
class CollectingSink : public IPacketSink {
 public:
  struct Unit {
    std::vector<uint8_t> bytes;
    uint32_t timestamp_ms;
  };
  void SetAvcHeaders(const uint8_t*, int, const uint8_t*, int) override {}
  bool PushVideoPacket(const MediaPacket&, uint32_t, bool) override { return true; }
  bool PushAudioPacket(const MediaPacket& packet, uint32_t timestamp_ms) override {
    units.push_back({std::vector<uint8_t>(packet.data, packet.data + packet.size), timestamp_ms});
    return true;
  }
  bool Sends() const override { return sends; }
  std::vector<Unit> units;
  bool sends = true;
};

// A 20 ms 1 kHz burst at half scale, starting |offset| sample frames into |pcm|.
void AddBurst(std::vector<int16_t>* pcm, int offset, int rate) {
  for (int i = 0; i < rate / 50 && offset + i < kBlockFrames; ++i)
    for (int c = 0; c < kChannels; ++c)
      (*pcm)[static_cast<size_t>(offset + i) * kChannels + c] =
          static_cast<int16_t>(16384 * std::sin(2 * M_PI * 1000 * i / rate));
}

// Decodes |units| and returns, in ms after |start_ms|, the first loud sample at or after each of
// |after_ms| (-1 when none): each decoded frame is placed at its unit's time.
std::vector<double> Onsets(const std::vector<CollectingSink::Unit>& units,
                           int rate,
                           uint32_t start_ms,
                           const std::vector<double>& after_ms) {
  std::vector<double> onsets(after_ms.size(), -1);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  const int rate_index = rate == 48000 ? 3 : 4;
  // AudioSpecificConfig: object type 2 (LC), rate index, channel configuration.
  const int config = (2 << 11) | (rate_index << 7) | (kChannels << 3);
  decoder->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
  decoder->extradata[0] = static_cast<uint8_t>(config >> 8);
  decoder->extradata[1] = static_cast<uint8_t>(config & 0xFF);
  decoder->extradata_size = 2;
  EXPECT_EQ(avcodec_open2(decoder, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (const CollectingSink::Unit& unit : units) {
    std::vector<uint8_t> bytes(unit.bytes);
    bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = bytes.data();
    packet->size = static_cast<int>(unit.bytes.size());
    const double unit_ms = base::TickDiff(unit.timestamp_ms, start_ms);
    if (avcodec_send_packet(decoder, packet) < 0)
      continue;
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const float* left = reinterpret_cast<const float*>(frame->data[0]);
      for (int i = 0; i < frame->nb_samples; ++i) {
        const double at_ms = unit_ms + i * 1000.0 / rate;
        for (size_t k = 0; k < after_ms.size(); ++k)
          if (onsets[k] < 0 && at_ms >= after_ms[k] && std::fabs(left[i]) > kThreshold)
            onsets[k] = at_ms;
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  return onsets;
}

// Two bursts: one mid-stream, and one in the last block, whose sound only comes out when the
// encoder is drained after Stop. Blocks start one block length apart from |start_ms| (one start
// crosses the 32-bit wrap).
TEST(AudioEncodeThreadTest, BurstDecodesAtItsTimeInTheBlocks) {
  struct Case {
    int rate;
    uint32_t start_ms;
  };
  const Case cases[] = {{44100, 10000}, {48000, 0xFFFFFF05u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    CFrameRing ring(kBlocks + 4, kBlockFrames * kChannels * 2);
    CollectingSink sink;
    AudioEncodeFormat format;
    format.sample_rate = c.rate;
    format.channels = kChannels;
    format.bitrate_kbps = 128;
    // No HE-AAC library by that name: AAC-LC is chosen.
    CAudioEncodeThread thread(&ring, {&sink}, format, "libvelmora_no_such_aacplus.so",
                              /*max_age_ms=*/0);
    ASSERT_TRUE(thread.is_open());
    ASSERT_FALSE(thread.UsesSbr());

    const int first_burst_block = 10, first_offset = 500;
    const int last_offset = 300;
    for (int b = 0; b < kBlocks; ++b) {
      std::vector<int16_t> pcm(static_cast<size_t>(kBlockFrames) * kChannels, 0);
      if (b == first_burst_block)
        AddBurst(&pcm, first_offset, c.rate);
      if (b == kBlocks - 1)
        AddBurst(&pcm, last_offset, c.rate);
      const uint32_t block_ms =
          c.start_ms + static_cast<uint32_t>(std::llround(b * kBlockFrames * 1000.0 / c.rate));
      ring.Write(block_ms, 0, reinterpret_cast<const uint8_t*>(pcm.data()),
                 static_cast<int>(pcm.size() * sizeof(int16_t)));
    }
    thread.Start();
    thread.Stop();  // drains the blocks written before, then what the encoder holds back
    thread.Join();

    ASSERT_GE(sink.units.size(), static_cast<size_t>(kBlocks));
    for (size_t i = 1; i < sink.units.size(); ++i)
      EXPECT_GT(base::TickDiff(sink.units[i].timestamp_ms, sink.units[i - 1].timestamp_ms), 0)
          << "unit " << i;

    const double first_ms = (first_burst_block * kBlockFrames + first_offset) * 1000.0 / c.rate;
    const double last_ms = ((kBlocks - 1) * kBlockFrames + last_offset) * 1000.0 / c.rate;
    const std::vector<double> onsets =
        Onsets(sink.units, c.rate, c.start_ms, {-100.0, first_ms + 100.0});
    EXPECT_NEAR(onsets[0], first_ms, 3.0);
    EXPECT_NEAR(onsets[1], last_ms, 3.0);
  }
}

// A sink that sends nothing any more (an output stopped before its encoders) is not drained into:
// the blocks written before Stop are not encoded for it.
TEST(AudioEncodeThreadTest, NoDrainIntoASinkThatNoLongerSends) {
  CFrameRing ring(kBlocks + 4, kBlockFrames * kChannels * 2);
  CollectingSink sink;
  sink.sends = false;
  AudioEncodeFormat format;
  format.channels = kChannels;
  format.bitrate_kbps = 128;
  CAudioEncodeThread thread(&ring, {&sink}, format, "libvelmora_no_such_aacplus.so",
                            /*max_age_ms=*/0);
  ASSERT_TRUE(thread.is_open());
  const std::vector<int16_t> pcm(static_cast<size_t>(kBlockFrames) * kChannels, 0);
  for (int b = 0; b < kBlocks; ++b)
    ring.Write(1000 + b * 23, 0, reinterpret_cast<const uint8_t*>(pcm.data()),
               static_cast<int>(pcm.size() * sizeof(int16_t)));
  thread.Start();
  thread.Stop();
  thread.Join();
  // Drained, every block would have come out (BurstDecodesAtItsTimeInTheBlocks); only what the
  // loop took before it saw Stop may have.
  EXPECT_LT(sink.units.size(), static_cast<size_t>(kBlocks));
}

}  // namespace
