// Copyright the Velmora authors.

#include "engine/encode/audio_encode_thread.h"

#include <chrono>
#include <vector>

#include "base/tick_count.h"
#include "engine/encode/aac_lc_encoder.h"
#include "engine/encode/media_packet.h"
#include "engine/encode/push_retry.h"

namespace {
constexpr uint32_t kMaxBlockAgeMs = 500;
constexpr auto kIdleWait = std::chrono::milliseconds(50);
// After Stop: at most this many blocks and held-back units are drained.
constexpr int kMaxDrainBlocks = 256;
// Units the encoder hands out at the end follow each other at about one AAC frame's duration.
constexpr uint32_t kHeldBackUnitMs = 23;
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

bool CAudioEncodeThread::Deliver(const MediaPacket& packet, uint32_t timestamp, bool draining) {
  IPacketSink* sinks[2] = {recorder_.load(), publisher_.load()};
  for (IPacketSink* sink : sinks) {
    if (!sink)
      continue;
    CPushRetry retry(draining);
    while (!sink->PushAudioPacket(packet, timestamp)) {
      if (!retry.Wait([this](auto wait) { return SleepUnlessStopped(wait); }))
        return false;
    }
  }
  return true;
}

void CAudioEncodeThread::Run() {
  const int max_output = MaxOutputBytes();
  std::vector<uint8_t> output(static_cast<size_t>(kMediaPacketHeadroom + max_output));
  int64_t read_bytes = static_cast<int64_t>(sample_rate_) * bits_per_sample_ * channels_;
  if (sample_rate_ <= 0 || bits_per_sample_ <= 0 || channels_ <= 0 || read_bytes < 4096 ||
      read_bytes > (1 << 26))
    read_bytes = 4096;
  std::vector<uint8_t> block(static_cast<size_t>(read_bytes));
  uint32_t last_read = 0;
  uint32_t last_unit_timestamp = 0;
  uint32_t stop_ms = 0;
  bool output_gave_up = false;  // draining, an output gave a unit up: the drain ends there
  uint8_t* unit = output.data() + kMediaPacketHeadroom;

  // One block from the ring through the encoder, its finished units to the sinks. False when the
  // ring had nothing newer (or, draining, nothing from before Stop).
  auto encode_next = [&](bool draining) -> bool {
    uint32_t timestamp = last_read;
    int format = 0;
    int length = static_cast<int>(block.size());
    if (!reader_->ReadFrame(&timestamp, &format, block.data(), &length, last_read,
                            kMaxBlockAgeMs)) {
      if (length > static_cast<int>(block.size())) {
        block.assign(static_cast<size_t>(length), 0);  // the block that did not fit is skipped
        last_read = timestamp;
        return true;
      }
      return false;
    }
    if (draining && static_cast<int32_t>(timestamp - stop_ms) > 0)
      return false;
    last_read = timestamp;
    if (length <= 0 || !encoder_ || max_output <= 0 || bits_per_sample_ <= 0)
      return true;

    const int sample_count = static_cast<int>(static_cast<int64_t>(length) * 8 / bits_per_sample_);
    int unit_length = 0;
    int bytes = encoder_->Encode(block.data(), sample_count, unit, &unit_length);
    while (bytes > 0 && (draining || !IsStopped())) {
      MediaPacket packet{unit, bytes, kMediaPacketHeadroom, false};
      last_unit_timestamp = timestamp;
      if (!Deliver(packet, timestamp, draining)) {
        if (draining) {
          // An output that refused a unit for the whole drain wait takes no more.
          output_gave_up = true;
          return false;
        }
        break;
      }
      bytes = encoder_->Encode(nullptr, 0, unit, &unit_length);
    }
    return true;
  };

  // Each item written to the ring wakes this thread; the idle wait is only a safety net.
  reader_->AddListener(this);
  while (!IsStopped()) {
    if (!encode_next(/*draining=*/false))
      WaitUntilWoken(kIdleWait);
  }
  reader_->RemoveListener(this);

  // Stopped: the blocks still in the ring, then what the encoder holds back, go out too, so that
  // a recording holds all the sound mixed before it ended (bounded in count).
  stop_ms = base::TickCount();
  for (int i = 0; i < kMaxDrainBlocks && encode_next(/*draining=*/true); ++i) {
  }
  if (!encoder_ || max_output <= 0 || output_gave_up)
    return;
  encoder_->Finish();
  int unit_length = 0;
  for (int i = 0; i < kMaxDrainBlocks; ++i) {
    int bytes = encoder_->Encode(nullptr, 0, unit, &unit_length);
    if (bytes <= 0)
      break;
    // Units the encoder held back belong after the last block it was given.
    last_unit_timestamp += kHeldBackUnitMs;
    MediaPacket packet{unit, bytes, kMediaPacketHeadroom, false};
    if (!Deliver(packet, last_unit_timestamp, /*draining=*/true))
      break;
  }
}
