// Copyright the Velmora authors.
// CVideoEncodeThread: the video encoder loop (CEncoderLoop). Takes composed pictures from the
// compositor's ring in place, converts them to I420 (resizing to the encode size when it differs)
// straight from the ring's slot, encodes them with its CH264Encoder and offers each access unit to
// its sinks. The first time x264 produces output, its SPS and PPS go to every sink. Key frames
// are requested every key-frame interval of picture time. Draining hands on the pictures still in
// the ring, then those x264 holds back.
//
// It is also the IVideoEncoderControl of its outputs: a key frame asked for makes the next picture
// an IDR picture, and an adapted rate reconfigures x264 at the next picture (average bit rate
// only), both applied on the loop's thread.
//
// Owns the H.264 encoder, the conversion state and the output buffer (sized by what x264 hands
// out). Constructed and started on the owner's thread; ChangeBitRate may be called from the
// owner's thread while the loop runs, the control's calls from any thread.

#ifndef ENGINE_ENCODE_VIDEO_ENCODE_THREAD_H_
#define ENGINE_ENCODE_VIDEO_ENCODE_THREAD_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/lock.h"
#include "engine/encode/encoder_loop.h"
#include "engine/encode/h264_encoder.h"
#include "engine/encode/picture_converter.h"
#include "engine/encode/video_encoder_control.h"

struct VideoEncodeFormat {
  int output_width = 480;  // pictures as the ring holds them
  int output_height = 360;
  int encode_width = 480;  // pictures as they are encoded
  int encode_height = 360;
  int frame_rate = 15;
  int keyframe_interval_s = 1;  // 0: key frames are never forced
  int bitrate_kbps = 153;
  bool average_bitrate = false;  // true: ABR at bitrate_kbps (publishing); false: CRF at crf
  int crf = CH264Encoder::kDefaultCrf;
};

class CVideoEncodeThread : public CEncoderLoop, public IVideoEncoderControl {
 public:
  // Reads |ring| (|max_age_ms| 0: pictures of any age) and delivers to |sinks|. The H.264 encoder
  // is created here and opened by OpenEncoder or the loop.
  CVideoEncodeThread(CFrameRing* ring,
                     std::vector<IPacketSink*> sinks,
                     const VideoEncodeFormat& format,
                     uint32_t max_age_ms = kMaxItemAgeMs);
  ~CVideoEncodeThread() override;

  // Re-opens x264 at |bitrate_kbps| (its next picture is an IDR picture); nothing when the rate is
  // already in use. If the new encoder cannot be opened, the running one is kept with its rate.
  // Headers already delivered are not delivered again. A rate adapted before is replaced by it.
  void ChangeBitRate(int bitrate_kbps);
  int bitrate_kbps();

  // IVideoEncoderControl.
  void RequestKeyFrame() override { key_frame_requested_.store(true); }
  void AdaptBitRate(int32_t kbps) override;
  int32_t target_kbps() const override { return target_kbps_.load(); }

  // The rate x264 runs at (the set rate, or the adapted one), and how often it was reconfigured
  // without re-opening. Any thread.
  int encoding_kbps();
  int reconfig_count();

  // Opens x264 now (the loop opens it otherwise), so that a caller learns at once whether the
  // parameters are accepted. True when it is open. Owner's thread, before Start.
  bool OpenEncoder();

  // Number of times x264 was (re-)opened; for tests.
  int open_count();

 protected:
  bool Open() override;
  bool EncodeOne(Item& item, bool draining) override;
  void Drain() override;
  bool Push(IPacketSink* sink, const Unit& unit) override;

 private:
  // Opens x264 when it is not open.
  bool OpenLocked() EXCLUSIVE_LOCKS_REQUIRED(encoder_lock_);
  // The first output of x264: its SPS and PPS to every sink.
  void DeliverHeaders() EXCLUSIVE_LOCKS_REQUIRED(encoder_lock_);

  const VideoEncodeFormat format_;

  base::Lock encoder_lock_;
  std::unique_ptr<CH264Encoder> encoder_ GUARDED_BY(encoder_lock_);
  int bitrate_kbps_ GUARDED_BY(encoder_lock_);
  int open_count_ GUARDED_BY(encoder_lock_) = 0;
  int encoding_kbps_ GUARDED_BY(encoder_lock_);
  int reconfig_count_ GUARDED_BY(encoder_lock_) = 0;
  std::atomic<int32_t> target_kbps_;
  std::atomic<int32_t> adapt_kbps_{0};  // 0: nothing to apply
  std::atomic<bool> key_frame_requested_{false};

  // Loop thread only.
  CPictureConverter converter_;
  std::vector<uint8_t> i420_;
  CPacketBuffer output_;
  uint32_t last_key_frame_ = 0;
  bool headers_delivered_ = false;
};

#endif  // ENGINE_ENCODE_VIDEO_ENCODE_THREAD_H_
