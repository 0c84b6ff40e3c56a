// Copyright the Velmora authors.
// CVideoEncodeThread: reads composed pictures from the compositor (through an IFrameReader, in
// place in the compositor's ring when the reader offers it, so the picture is not copied first),
// converts them to I420 (resizing to the encode size when it differs), encodes them with its
// CH264Encoder and offers each access unit to its sinks: first the recorder, then the publisher.
// The first time x264 produces output, the SPS and PPS go to the sinks (the recorder also gets
// MarkRecordStart). Key frames are requested every key-frame interval of picture time. After
// Stop, Run drains: the pictures still in the ring and those x264 holds back are encoded and
// handed on (bounded), so an output stopped after its encoders gets every composed picture.
//
// Owns the reader, the H.264 encoder and the conversion state; the sinks are not owned and
// outlive the thread's run (they are ended after it). Constructed, attached and started on the
// host's thread; AttachPublisher, AttachRecorder and ChangeBitRate may be called from the host's
// thread while Run runs on the worker thread.

#ifndef ENGINE_ENCODE_VIDEO_ENCODE_THREAD_H_
#define ENGINE_ENCODE_VIDEO_ENCODE_THREAD_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/lock.h"
#include "base/simple_thread.h"
#include "engine/encode/frame_reader.h"
#include "engine/encode/h264_encoder.h"
#include "engine/encode/packet_sink.h"
#include "engine/encode/picture_converter.h"

class CVideoEncodeThread : public base::SimpleThread {
 public:
  // Reads pictures of |output_width| x |output_height| and encodes them at |encode_width| x
  // |encode_height|. |keyframe_interval_s| 0 means key frames are never forced. In
  // |average_bitrate| mode (publishing) x264 runs ABR at |bitrate_kbps|, otherwise CRF 20. The
  // H.264 encoder is created here and opened by Run.
  CVideoEncodeThread(std::unique_ptr<IFrameReader> reader,
                     int output_width,
                     int output_height,
                     int encode_width,
                     int encode_height,
                     int frame_rate,
                     int keyframe_interval_s,
                     int bitrate_kbps,
                     bool average_bitrate);
  ~CVideoEncodeThread() override;

  // Store the sink. When the encoder has already produced output, the sink gets its SPS and PPS at
  // once (the recorder after MarkRecordStart); otherwise with the first access unit.
  void AttachPublisher(IPacketSink* publisher);
  void AttachRecorder(IPacketSink* recorder);

  // Re-opens x264 at |bitrate_kbps| (its next picture is an IDR picture); nothing when the rate is
  // already in use. If the new encoder cannot be opened, the running one is kept with its rate.
  // Headers already delivered are not delivered again.
  void ChangeBitRate(int bitrate_kbps);
  int bitrate_kbps();

  // Opens x264 now (Run opens it otherwise), so that a caller learns at once whether the
  // parameters are accepted. True when it is open. Host thread, before Start.
  bool OpenEncoder();

  // Number of times x264 was (re-)opened; for tests.
  int open_count();

 protected:
  void Run() override;

 private:
  void DeliverHeaders(IPacketSink* publisher, IPacketSink* recorder);
  // Offers |packet| to the recorder, then the publisher; false when one gave up.
  bool Deliver(const MediaPacket& packet, uint32_t timestamp, bool key_frame, bool draining);

  std::unique_ptr<IFrameReader> reader_;
  std::atomic<IPacketSink*> publisher_{nullptr};
  std::atomic<IPacketSink*> recorder_{nullptr};
  const int output_width_;
  const int output_height_;
  const int encode_width_;
  const int encode_height_;
  const int frame_rate_;
  const int keyframe_interval_s_;
  const bool average_bitrate_;
  const bool no_forced_key_frames_;

  base::Lock encoder_lock_;  // guards encoder_, bitrate_kbps_, open_count_, headers_ready_
  std::unique_ptr<CH264Encoder> encoder_;
  int bitrate_kbps_;
  int open_count_ = 0;
  bool headers_ready_ = false;  // x264 has produced output: its SPS and PPS may be handed out

  CPictureConverter converter_;  // worker thread only
};

#endif  // ENGINE_ENCODE_VIDEO_ENCODE_THREAD_H_
