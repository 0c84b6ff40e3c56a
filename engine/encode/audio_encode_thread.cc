// Copyright the Velmora authors.

#include "engine/encode/audio_encode_thread.h"

#include <chrono>
#include <vector>

#include "engine/encode/aac_lc_encoder.h"
#include "engine/encode/media_packet.h"

namespace {
constexpr uint32_t kMaxBlockAgeMs = 500;
constexpr auto kIdleWait = std::chrono::milliseconds(50);
constexpr auto kRetryWait = std::chrono::milliseconds(30);
}  // namespace

CAudioEncodeThread::CAudioEncodeThread(std::unique_ptr<IFrameReader> reader,
                                       int sample_rate,
                                       int bits_per_sample,
                                       int channels,
                                       int bitrate_kbps,
                                       const std::string& aacplus_library)
    : reader_(std::move(reader)),
      sample_rate_(sample_rate),
      bits_per_sample_(bits_per_sample),
      channels_(channels),
      bitrate_kbps_(bitrate_kbps) {
  auto he_aac = std::make_unique<CAACPlusEncoder>(aacplus_library);
  if (he_aac->Open(sample_rate, channels, bits_per_sample, bitrate_kbps) == 1) {
    encoder_ = std::move(he_aac);
    open_ = true;
    return;
  }
  he_aac.reset();  // unloads the library
  encoder_ = std::make_unique<CAACLCEncoder>();
  open_ = encoder_->Open(sample_rate, channels, bits_per_sample, bitrate_kbps) == 1;
}

CAudioEncodeThread::~CAudioEncodeThread() {
  Stop();
  Join();
}

void CAudioEncodeThread::Run() {
  const int max_output = MaxOutputBytes();
  std::vector<uint8_t> output(static_cast<size_t>(kMediaPacketHeadroom + max_output));
  int64_t read_bytes = static_cast<int64_t>(sample_rate_) * bits_per_sample_ * channels_;
  if (read_bytes < 4096 || read_bytes > (1 << 26))
    read_bytes = 4096;
  std::vector<uint8_t> block(static_cast<size_t>(read_bytes));
  uint32_t last_read = 0;

  while (!IsStopped()) {
    uint32_t timestamp = last_read;
    int format = 0;
    int length = static_cast<int>(block.size());
    if (!reader_->ReadFrame(&timestamp, &format, block.data(), &length, last_read,
                            kMaxBlockAgeMs)) {
      if (length > static_cast<int>(block.size())) {
        block.assign(static_cast<size_t>(length), 0);  // the block that did not fit is skipped
        last_read = timestamp;
      } else {
        SleepUnlessStopped(kIdleWait);
      }
      continue;
    }
    last_read = timestamp;
    if (length <= 0 || !encoder_ || max_output <= 0 || bits_per_sample_ <= 0)
      continue;

    const int sample_count = static_cast<int>(static_cast<int64_t>(length) * 8 / bits_per_sample_);
    uint8_t* unit = output.data() + kMediaPacketHeadroom;
    int unit_length = 0;
    int bytes = encoder_->Encode(block.data(), sample_count, unit, &unit_length);
    while (bytes > 0 && !IsStopped()) {
      MediaPacket packet{unit, bytes, kMediaPacketHeadroom, false};
      IPacketSink* sinks[2] = {recorder_.load(), publisher_.load()};
      for (IPacketSink* sink : sinks) {
        if (!sink)
          continue;
        while (!sink->PushAudioPacket(packet, timestamp)) {
          if (SleepUnlessStopped(kRetryWait))
            break;
        }
      }
      bytes = encoder_->Encode(nullptr, 0, unit, &unit_length);
    }
  }
}
