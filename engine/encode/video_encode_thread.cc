// Copyright the Velmora authors.

#include "engine/encode/video_encode_thread.h"

#include <chrono>
#include <vector>

#include "base/tick_count.h"
#include "engine/encode/media_packet.h"
#include "engine/encode/push_retry.h"

namespace {
constexpr uint32_t kMaxPictureAgeMs = 500;
constexpr auto kIdleWait = std::chrono::milliseconds(50);
// After Stop: at most this many pictures are taken from the ring and out of x264.
constexpr int kMaxDrainPictures = 64;
}  // namespace

CVideoEncodeThread::CVideoEncodeThread(std::unique_ptr<IFrameReader> reader,
                                       int output_width,
                                       int output_height,
                                       int encode_width,
                                       int encode_height,
                                       int frame_rate,
                                       int keyframe_interval_s,
                                       int bitrate_kbps,
                                       bool average_bitrate)
    : reader_(std::move(reader)),
      output_width_(output_width),
      output_height_(output_height),
      encode_width_(encode_width),
      encode_height_(encode_height),
      frame_rate_(frame_rate),
      keyframe_interval_s_(keyframe_interval_s),
      average_bitrate_(average_bitrate),
      no_forced_key_frames_(keyframe_interval_s == 0),
      encoder_(std::make_unique<CH264Encoder>()),
      bitrate_kbps_(bitrate_kbps) {}

CVideoEncodeThread::~CVideoEncodeThread() {
  Stop();
  Join();
}

void CVideoEncodeThread::DeliverHeaders(IPacketSink* publisher, IPacketSink* recorder) {
  const std::vector<uint8_t>& sps = encoder_->sps();
  const std::vector<uint8_t>& pps = encoder_->pps();
  if (!headers_ready_ || sps.empty() || pps.empty())
    return;
  if (recorder) {
    // Stamped before the headers become visible, so the recorder never writes a packet while its
    // stream bases cannot be fixed yet.
    recorder->MarkRecordStart();
    recorder->SetAvcHeaders(sps.data(), static_cast<int>(sps.size()), pps.data(),
                            static_cast<int>(pps.size()));
  }
  if (publisher)
    publisher->SetAvcHeaders(sps.data(), static_cast<int>(sps.size()), pps.data(),
                             static_cast<int>(pps.size()));
}

void CVideoEncodeThread::AttachPublisher(IPacketSink* publisher) {
  publisher_.store(publisher);
  base::AutoLock guard(encoder_lock_);
  DeliverHeaders(publisher, nullptr);
}

void CVideoEncodeThread::AttachRecorder(IPacketSink* recorder) {
  recorder_.store(recorder);
  base::AutoLock guard(encoder_lock_);
  DeliverHeaders(nullptr, recorder);
}

void CVideoEncodeThread::ChangeBitRate(int bitrate_kbps) {
  base::AutoLock guard(encoder_lock_);
  if (bitrate_kbps == bitrate_kbps_)
    return;
  if (!encoder_->is_open()) {  // Run has not opened x264 yet: it opens at the new rate
    bitrate_kbps_ = bitrate_kbps;
    return;
  }
  auto replacement = std::make_unique<CH264Encoder>();
  if (replacement->Open(encode_width_, encode_height_, bitrate_kbps, frame_rate_,
                        average_bitrate_) != 0)
    return;
  encoder_ = std::move(replacement);
  bitrate_kbps_ = bitrate_kbps;
  ++open_count_;
}

bool CVideoEncodeThread::OpenEncoder() {
  base::AutoLock guard(encoder_lock_);
  if (encoder_->is_open())
    return true;
  if (encoder_->Open(encode_width_, encode_height_, bitrate_kbps_, frame_rate_, average_bitrate_) !=
      0)
    return false;
  ++open_count_;
  return true;
}

int CVideoEncodeThread::bitrate_kbps() {
  base::AutoLock guard(encoder_lock_);
  return bitrate_kbps_;
}

int CVideoEncodeThread::open_count() {
  base::AutoLock guard(encoder_lock_);
  return open_count_;
}

bool CVideoEncodeThread::Deliver(const MediaPacket& packet,
                                 uint32_t timestamp,
                                 bool key_frame,
                                 bool draining) {
  IPacketSink* sinks[2] = {recorder_.load(), publisher_.load()};
  for (IPacketSink* sink : sinks) {
    if (!sink)
      continue;
    CPushRetry retry(draining);
    while (!sink->PushVideoPacket(packet, timestamp, key_frame)) {
      if (!retry.Wait([this](auto wait) { return SleepUnlessStopped(wait); }))
        return false;
    }
  }
  return true;
}

void CVideoEncodeThread::Run() {
  {
    base::AutoLock guard(encoder_lock_);
    if (!encoder_->is_open()) {
      if (encoder_->Open(encode_width_, encode_height_, bitrate_kbps_, frame_rate_,
                         average_bitrate_) != 0)
        return;  // nothing is ever delivered; the outputs keep waiting for headers
      ++open_count_;
    }
  }
  const int i420_size = CPictureConverter::I420Size(encode_width_, encode_height_);
  const size_t raw_size =
      static_cast<size_t>(CPictureConverter::I420Size(output_width_, output_height_));
  if (i420_size <= 0 || raw_size == 0)
    return;
  std::vector<uint8_t> i420(static_cast<size_t>(i420_size));
  // Far above any access unit: x264's output is copied once, behind the packet headroom. Left
  // uninitialised so that the untouched part costs no memory.
  const size_t output_capacity = 100 * raw_size;
  std::unique_ptr<uint8_t[]> output(new uint8_t[kMediaPacketHeadroom + output_capacity]);
  // Readers over a ring hand out pictures in place; only the others copy into this buffer.
  const bool in_place = reader_->reads_in_place();
  std::vector<uint8_t> picture(in_place ? 0
                                        : static_cast<size_t>(output_width_) * output_height_ * 4);

  uint32_t last_read = 0;
  uint32_t last_key_frame = 0;
  const uint32_t interval_ms = static_cast<uint32_t>(keyframe_interval_s_) * 1000u;
  bool headers_delivered = false;

  // Set when Stop came: pictures composed after it are not part of the output.
  uint32_t stop_ms = 0;
  // Set when, draining, an output gave a packet up: the drain ends there.
  bool output_gave_up = false;

  // One picture from the ring into x264 and its access unit (if x264 gave one) to the sinks.
  // False when the ring had nothing newer (or, draining, nothing from before Stop).
  auto encode_next = [&](bool draining) -> bool {
    uint32_t timestamp = last_read;
    int format = 0;
    int length = 0;
    const uint8_t* bytes = nullptr;
    CFrameRing::View view;
    if (in_place) {
      if (!reader_->AcquireFrame(last_read, kMaxPictureAgeMs, &view))
        return false;
      timestamp = view.timestamp;
      format = view.format;
      length = view.length;
      bytes = view.data;
    } else {
      length = static_cast<int>(picture.size());
      if (!reader_->ReadFrame(&timestamp, &format, picture.data(), &length, last_read,
                              kMaxPictureAgeMs)) {
        if (length > static_cast<int>(picture.size())) {
          // The picture that did not fit is skipped; the next newer one comes into the new buffer.
          picture.assign(static_cast<size_t>(length), 0);
          last_read = timestamp;
          return true;
        }
        return false;
      }
      bytes = picture.data();
    }
    const bool after_stop = draining && static_cast<int32_t>(timestamp - stop_ms) > 0;
    // Converted straight from the ring's slot, which goes back to the ring at once.
    const bool converted = !after_stop && length > 0 &&
                           converter_.Convert(bytes, length, format, output_width_, output_height_,
                                              encode_width_, encode_height_, i420.data());
    if (in_place)
      reader_->ReleaseFrame(view);
    if (after_stop)
      return false;
    last_read = timestamp;
    if (length <= 0)
      return true;

    bool key_frame = false;
    if (timestamp - last_key_frame >= interval_ms || timestamp == 0) {
      key_frame = true;
      last_key_frame = timestamp;
    }
    if (!converted)
      return true;

    int size = 0;
    uint32_t unit_timestamp = timestamp;
    {
      base::AutoLock guard(encoder_lock_);
      encoder_->Encode(i420.data(), output.get() + kMediaPacketHeadroom, output_capacity, &size,
                       &key_frame, no_forced_key_frames_, &unit_timestamp);
      if (!headers_delivered) {
        if (size <= 0)
          return true;
        headers_ready_ = true;
        DeliverHeaders(publisher_.load(), recorder_.load());
        headers_delivered = true;
      }
    }
    if (size <= 0)
      return true;
    MediaPacket packet{output.get() + kMediaPacketHeadroom, size, kMediaPacketHeadroom, false};
    if (!Deliver(packet, unit_timestamp, key_frame, draining) && draining) {
      // An output that refused a packet for the whole drain wait takes no more.
      output_gave_up = true;
      return false;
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

  // Stopped: the pictures still in the ring and those x264 holds back go out too, so that a
  // recording holds every picture that was composed before it ended (bounded in count).
  stop_ms = base::TickCount();
  for (int i = 0; i < kMaxDrainPictures && encode_next(/*draining=*/true); ++i) {
  }
  for (int i = 0; !output_gave_up && i < kMaxDrainPictures; ++i) {
    int size = 0;
    bool key_frame = false;
    uint32_t unit_timestamp = 0;
    {
      base::AutoLock guard(encoder_lock_);
      if (encoder_->Flush(output.get() + kMediaPacketHeadroom, output_capacity, &size, &key_frame,
                          &unit_timestamp) != 0)
        break;
      if (!headers_delivered) {
        headers_ready_ = true;
        DeliverHeaders(publisher_.load(), recorder_.load());
        headers_delivered = true;
      }
    }
    MediaPacket packet{output.get() + kMediaPacketHeadroom, size, kMediaPacketHeadroom, false};
    if (!Deliver(packet, unit_timestamp, key_frame, /*draining=*/true))
      break;
  }
}
