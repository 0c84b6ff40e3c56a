// Copyright the Velmora authors.

#include "engine/encode/audio_encode_thread.h"

#include <cmath>
#include <utility>

#include "engine/encode/aac_lc_encoder.h"

namespace {
// After Stop: at most this many blocks, and as many held-back units, are drained.
constexpr int kMaxDrainBlocks = 256;
// Units the encoder hands out at the end follow each other at about one AAC frame's duration.
constexpr uint32_t kHeldBackUnitMs = 23;
}  // namespace

CAudioEncodeThread::CAudioEncodeThread(CFrameRing* ring,
                                       std::vector<IPacketSink*> sinks,
                                       const AudioEncodeFormat& format,
                                       const std::string& aacplus_library,
                                       uint32_t max_age_ms)
    : CEncoderLoop(ring, std::move(sinks), max_age_ms, kMaxDrainBlocks), format_(format) {
  auto he_aac = std::make_unique<CAACPlusEncoder>(aacplus_library);
  if (he_aac->Open(format.sample_rate, format.channels, format.bits_per_sample,
                   format.bitrate_kbps) == 1) {
    encoder_ = std::move(he_aac);
    open_ = true;
    return;
  }
  he_aac.reset();  // unloads the library
  encoder_ = std::make_unique<CAACLCEncoder>();
  open_ = encoder_->Open(format.sample_rate, format.channels, format.bits_per_sample,
                         format.bitrate_kbps) == 1;
}

CAudioEncodeThread::~CAudioEncodeThread() {
  Stop();
  Join();
}

bool CAudioEncodeThread::Open() {
  if (!encoder_ || MaxOutputBytes() <= 0 || format_.bits_per_sample <= 0)
    return false;
  output_.Reserve(static_cast<size_t>(MaxOutputBytes()));
  return true;
}

bool CAudioEncodeThread::Push(IPacketSink* sink, const Unit& unit) {
  return sink->PushAudioPacket(unit.packet, unit.timestamp_ms);
}

bool CAudioEncodeThread::UnitTime(uint32_t* timestamp_ms) {
  int64_t pts = 0;
  if (format_.sample_rate <= 0 || !encoder_->LastUnitPts(&pts))
    return false;
  // Against the block being encoded rather than the first one, so stamps follow the blocks'
  // times when those jump (a gap in the mix, a clock step).
  const double offset_ms = static_cast<double>(pts - anchor_frames_) * 1000.0 / format_.sample_rate;
  *timestamp_ms = anchor_ms_ + static_cast<uint32_t>(static_cast<int64_t>(std::llround(offset_ms)));
  return true;
}

bool CAudioEncodeThread::DeliverReady(int bytes, uint32_t block_ms, bool draining) {
  int unit_length = 0;
  // A unit finished as Stop comes is still offered: the encoder has already let go of it, and a
  // sink with room takes it at once (one without gives it up, as Deliver says).
  while (bytes > 0) {
    uint32_t timestamp_ms = block_ms;
    UnitTime(&timestamp_ms);
    last_unit_timestamp_ = timestamp_ms;
    if (!Deliver({output_.Packet(bytes), timestamp_ms, false}, draining))
      return false;
    bytes = encoder_->Encode(nullptr, 0, output_.data(), &unit_length);
  }
  return true;
}

bool CAudioEncodeThread::EncodeOne(Item& item, bool draining) {
  const CFrameRing::View& block = item.view();
  if (block.length <= 0)
    return true;
  const int sample_count =
      static_cast<int>(static_cast<int64_t>(block.length) * 8 / format_.bits_per_sample);
  const uint32_t timestamp = block.timestamp;
  anchor_ms_ = timestamp;
  anchor_frames_ = fed_sample_frames_;
  // The encoder drops a partial sample frame, as this count does.
  if (format_.channels > 0)
    fed_sample_frames_ += sample_count / format_.channels;
  int unit_length = 0;
  // The encoder keeps the samples it was given: the block goes back to the ring at once.
  const int bytes = encoder_->Encode(block.data, sample_count, output_.data(), &unit_length);
  item.Release();
  return DeliverReady(bytes, timestamp, draining) || !draining;
}

void CAudioEncodeThread::Drain() {
  encoder_->Finish();
  int unit_length = 0;
  for (int i = 0; i < max_drain_items(); ++i) {
    const int bytes = encoder_->Encode(nullptr, 0, output_.data(), &unit_length);
    if (bytes <= 0)
      return;
    // Units the encoder held back belong after the last block it was given: by their own
    // presentation time, or one AAC frame after the unit before.
    if (!UnitTime(&last_unit_timestamp_))
      last_unit_timestamp_ += kHeldBackUnitMs;
    if (!Deliver({output_.Packet(bytes), last_unit_timestamp_, false}, /*draining=*/true))
      return;
  }
}
