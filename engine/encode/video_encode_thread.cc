// Copyright the Velmora authors.

#include "engine/encode/video_encode_thread.h"

#include <algorithm>
#include <utility>

namespace {
// After Stop: at most this many pictures are taken from the ring, and as many out of x264.
constexpr int kMaxDrainPictures = 64;
}  // namespace

// The three rates start equal: bitrate_kbps_ is the rate the host set, encoding_kbps_ the one x264
// runs at, and target_kbps_ the atomic copy the control reports without taking the lock.
CVideoEncodeThread::CVideoEncodeThread(CFrameRing* ring,
                                       std::vector<IPacketSink*> sinks,
                                       const VideoEncodeFormat& format,
                                       uint32_t max_age_ms)
    : CEncoderLoop(ring, std::move(sinks), max_age_ms, kMaxDrainPictures),
      format_(format),
      encoder_(std::make_unique<CH264Encoder>()),
      bitrate_kbps_(format.bitrate_kbps),
      encoding_kbps_(format.bitrate_kbps),
      target_kbps_(format.bitrate_kbps) {}

// Stop and Join come first, so the loop thread no longer uses encoder_ or the buffers while they
// are destroyed.
CVideoEncodeThread::~CVideoEncodeThread() {
  Stop();
  Join();
}

bool CVideoEncodeThread::OpenLocked() {
  // If OpenEncoder already opened x264, the loop reuses it, so open_count_ counts only real opens.
  if (encoder_->is_open())
    return true;
  if (encoder_->Open(format_.encode_width, format_.encode_height, bitrate_kbps_, format_.frame_rate,
                     format_.average_bitrate, format_.crf) != 0)
    return false;
  ++open_count_;
  return true;
}

bool CVideoEncodeThread::OpenEncoder() {
  base::AutoLock guard(encoder_lock_);
  return OpenLocked();
}

bool CVideoEncodeThread::Open() {
  {
    base::AutoLock guard(encoder_lock_);
    // Nothing is ever delivered when x264 refuses: the outputs keep waiting for headers.
    if (!OpenLocked())
      return false;
  }
  const int i420_size = CPictureConverter::I420Size(format_.encode_width, format_.encode_height);
  if (i420_size <= 0 ||
      CPictureConverter::I420Size(format_.output_width, format_.output_height) <= 0)
    return false;
  // i420_ holds one picture at the encode size, which the converter writes and x264 reads.
  i420_.assign(static_cast<size_t>(i420_size), 0);
  return true;
}

void CVideoEncodeThread::ChangeBitRate(int bitrate_kbps) {
  base::AutoLock guard(encoder_lock_);
  // This compares with the set rate, not the running one, so passing the set rate keeps any
  // adapted rate in force.
  if (bitrate_kbps == bitrate_kbps_)
    return;
  if (!encoder_->is_open()) {  // the loop has not opened x264 yet: it opens at the new rate
    bitrate_kbps_ = encoding_kbps_ = bitrate_kbps;
    target_kbps_.store(bitrate_kbps);
    adapt_kbps_.store(0);
    return;
  }
  // The replacement is opened next to the running encoder and takes its place only on success, so
  // a refused rate leaves the encoder and all three rates unchanged; headers_delivered_ stays set.
  auto replacement = std::make_unique<CH264Encoder>();
  if (replacement->Open(format_.encode_width, format_.encode_height, bitrate_kbps,
                        format_.frame_rate, format_.average_bitrate, format_.crf) != 0)
    return;
  encoder_ = std::move(replacement);
  bitrate_kbps_ = bitrate_kbps;
  encoding_kbps_ = bitrate_kbps;
  target_kbps_.store(bitrate_kbps);
  adapt_kbps_.store(0);
  ++open_count_;
}

// This only stores the rate, which EncodeOne applies. A later call overwrites a rate not yet
// applied.
void CVideoEncodeThread::AdaptBitRate(int32_t kbps) {
  if (kbps > 0 && format_.average_bitrate)
    adapt_kbps_.store(kbps);
}

int CVideoEncodeThread::encoding_kbps() {
  base::AutoLock guard(encoder_lock_);
  return encoding_kbps_;
}

int CVideoEncodeThread::reconfig_count() {
  base::AutoLock guard(encoder_lock_);
  return reconfig_count_;
}

int CVideoEncodeThread::bitrate_kbps() {
  base::AutoLock guard(encoder_lock_);
  return bitrate_kbps_;
}

int CVideoEncodeThread::open_count() {
  base::AutoLock guard(encoder_lock_);
  return open_count_;
}

void CVideoEncodeThread::DeliverHeaders() {
  const std::vector<uint8_t>& sps = encoder_->sps();
  const std::vector<uint8_t>& pps = encoder_->pps();
  if (sps.empty() || pps.empty())
    return;
  for (IPacketSink* sink : sinks()) {
    if (sink != nullptr)
      sink->SetAvcHeaders(sps.data(), static_cast<int>(sps.size()), pps.data(),
                          static_cast<int>(pps.size()));
  }
}

bool CVideoEncodeThread::Push(IPacketSink* sink, const Unit& unit) {
  return sink->PushVideoPacket(unit.packet, unit.timestamp_ms, unit.key_frame);
}

bool CVideoEncodeThread::EncodeOne(Item& item, bool draining) {
  const CFrameRing::View& picture = item.view();
  if (picture.length <= 0)
    return true;
  // Converted straight from the ring's slot, which goes back to the ring at once.
  const bool converted = converter_.Convert(
      picture.data, picture.length, picture.format, format_.output_width, format_.output_height,
      format_.encode_width, format_.encode_height, i420_.data());
  const uint32_t timestamp = picture.timestamp;
  // The slot goes back to the ring once the picture is converted and its time read, before x264
  // runs; the view must not be used after this.
  item.Release();

  const uint32_t interval_ms = static_cast<uint32_t>(format_.keyframe_interval_s) * 1000u;
  // A key frame asked for by an output restarts the interval, so none follows it at once.
  const bool requested = key_frame_requested_.exchange(false);
  bool key_frame = false;
  // The subtraction is unsigned. For example, with the last key at 1000 and an interval of 1000
  // ms, a picture at 2000 gives 1000 >= 1000, so it is a key. With interval 0 every picture asks,
  // but Encode then gets no_forced unless an output requested one. The interval advances even for
  // a picture the converter rejects.
  if (requested || timestamp - last_key_frame_ >= interval_ms || timestamp == 0) {
    key_frame = true;
    last_key_frame_ = timestamp;
  }
  if (!converted)
    return true;

  int size = 0;
  uint32_t unit_timestamp = timestamp;
  {
    base::AutoLock guard(encoder_lock_);
    // exchange(0) takes a pending rate once. An adapted 5000 with a set rate of 300 becomes 300,
    // and nothing happens when x264 already runs at 300.
    if (const int32_t adapted = adapt_kbps_.exchange(0); adapted > 0 && adapted != encoding_kbps_) {
      // Never above the set rate; a rate x264 refuses leaves the running one.
      const int32_t kbps = std::min(adapted, bitrate_kbps_);
      if (kbps != encoding_kbps_ && encoder_->Reconfigure(kbps) == 0) {
        encoding_kbps_ = kbps;
        ++reconfig_count_;
      }
    }
    // key_frame and unit_timestamp come back describing the unit x264 produced, which may be an
    // earlier picture held back by its frame threads.
    encoder_->Encode(i420_.data(), &output_, &size, &key_frame,
                     format_.keyframe_interval_s == 0 && !requested, &unit_timestamp);
    // While x264 holds the picture back, nothing is delivered and the item counts as handled.
    if (size <= 0)
      return true;
    if (!headers_delivered_) {
      DeliverHeaders();
      headers_delivered_ = true;
    }
  }
  // The unit is delivered outside the lock. Outside draining this always returns true; while
  // draining, Deliver's result decides whether to go on.
  return Deliver({output_.Packet(size), unit_timestamp, key_frame}, draining) || !draining;
}

// Flush pulls the units x264 still holds, up to max_drain_items(). The headers are checked here
// too, because the first output may only appear on flush.
void CVideoEncodeThread::Drain() {
  for (int i = 0; i < max_drain_items(); ++i) {
    int size = 0;
    bool key_frame = false;
    uint32_t unit_timestamp = 0;
    {
      base::AutoLock guard(encoder_lock_);
      if (encoder_->Flush(&output_, &size, &key_frame, &unit_timestamp) != 0)
        return;
      if (!headers_delivered_) {
        DeliverHeaders();
        headers_delivered_ = true;
      }
    }
    if (!Deliver({output_.Packet(size), unit_timestamp, key_frame}, /*draining=*/true))
      return;
  }
}
