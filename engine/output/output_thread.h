// Copyright the Velmora authors.
// COutputThread: the base of both outputs, the recorder (CFlvWriteThread) and the publisher. It
// holds the stream description, the SPS/PPS store, the two pooled packet queues the encoder
// threads push into (it is their IPacketSink; every push wakes the loop), and the send loop that
// merges the queues in time order (MergePolicy decides the order, how long to wait for the slower
// stream and the output's time base) and hands each packet to one of five send operations, its
// time counted from the output's first entry. What a send does is the subclass's: a file tag for
// the recorder, an RTMP message for the publisher.
//
// Threads: the setters, SetAvcHeaders, PushVideoPacket and PushAudioPacket may be called from any
// thread (encoder threads, the host thread). The send operations and the loop run on this
// object's own thread only.
//
// Queues: the recorder's refuse a push while 30 entries wait (its encoders offer it again); a
// publisher bounds its queues in time instead (BoundQueuesInTime: every push is taken and what
// cannot be kept is dropped inside, see PacketQueue), and when pictures were dropped asks the video
// encoder wired to it (SetVideoEncoderControl) for a key frame.
//
// Locks: each queue has its own (PacketQueue), header_lock_ guards the SPS and PPS copies,
// control_lock_ the video encoder's control. No two are ever held together, and none is held while
// a send operation runs.

#ifndef ENGINE_OUTPUT_OUTPUT_THREAD_H_
#define ENGINE_OUTPUT_OUTPUT_THREAD_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/lock.h"
#include "base/media_clock.h"
#include "base/simple_thread.h"
#include "engine/encode/packet_sink.h"
#include "engine/encode/video_encoder_control.h"
#include "engine/output/merge_policy.h"
#include "engine/output/packet_queue.h"

class COutputThread : public base::SimpleThread, public IPacketSink {
 public:
  // Packets a queue bound by count holds before pushes are refused.
  static constexpr int kMaxQueuedPackets = PacketQueue::kMaxCountedEntries;

  COutputThread();
  ~COutputThread() override;

  // Stream description, set before Start. Queued packets take buffers sized by what they hold.
  void SetVideoInfo(int32_t width, int32_t height, int32_t frame_rate);
  void SetAudioInfo(int32_t sample_rate,
                    int32_t bits_per_sample,
                    int32_t channels,
                    bool sbr,
                    bool second_flag);

  // The stream's set rate, video plus audio, in kbit/s (0: unknown, as for a recording at constant
  // quality). Before Start.
  void SetStreamRate(int32_t kbps) { stream_kbps_ = kbps; }

  // Start clears what Stop and the end of a run left (see PushVideoPacket); Stop also makes the
  // queues drop what is pushed from then on, unless the output DrainsOnStop.
  void Start() override;
  void Stop() override;

  // False while the output has no link to send on (a publisher between connections). The owner
  // then stops it before its encoders, which would otherwise drain into a queue nobody empties.
  // Any thread; an output without a link of its own is always up.
  virtual bool HasLink() const { return true; }

  // The clock the merge waits by (the process's by default; a test's must outlive the thread).
  // Before Start.
  void SetClock(const base::MediaClock* clock) { clock_ = clock; }

  // While muted, audio packets are taken from the queue and dropped. Any thread.
  void SetMute(bool mute) { muted_.store(mute ? 1 : 0); }
  bool IsMuted() const { return muted_.load() != 0; }

  // Replaces the SPS and PPS copies (without start codes or length prefixes). Null or
  // non-positive lengths store nothing.
  void SetAvcHeaders(const uint8_t* sps,
                     int sps_length,
                     const uint8_t* pps,
                     int pps_length) override;
  bool HasSps();

  // Copies the packet into a buffer of its size behind kMediaPacketHeadroom bytes and queues it.
  // Returns false (the caller retries later) for an empty or null packet, and, unless the queues
  // are bound in time, when the queue holds kMaxQueuedPackets entries already. Bound in time, a
  // packet the queue drops still returns true.
  // An output that was stopped (and does not drain on stop) or whose run has ended takes every
  // packet and drops it: nobody would ever send it, and a refusal would only make the encoders
  // retry.
  bool PushVideoPacket(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame) override;
  bool PushAudioPacket(const MediaPacket& packet, uint32_t timestamp_ms) override;
  // False once pushes are dropped (see above).
  bool Sends() const override { return !closed_.load(); }

  // Why the output gave up (an errno; 0 while it works). The recorder reports a failed write.
  // Any thread.
  virtual int output_error() const { return 0; }

  // Ends the send loop after it has sent what is queued, in the same merge order, as long as the
  // link holds (a live output otherwise drops its queues at Stop). Returns at once; the owner
  // waits for the run to end (WaitForRunToEnd) and calls Stop to cut a drain short. Owner's thread.
  void StopAfterDrain();

  int VideoQueueDepth();
  int AudioQueueDepth();
  // Newest minus oldest queued picture time. Any thread.
  int32_t VideoQueuedMs();
  // Entries the queues dropped, and key frames asked of the video encoder. Any thread.
  int64_t pictures_dropped() const { return video_.dropped(); }
  int64_t blocks_dropped() const { return audio_.dropped(); }
  int64_t key_frames_asked() const { return key_frames_asked_.load(); }
  // Bytes of the buffers both queues hold. Any thread.
  size_t QueueHeldBytes();

  // The video encoder this output may steer (key frames, bit rate), and the audio bit rate beside
  // it; null unwires it, and returns once no call into the old one is under way. The owner wires
  // it before Start and unwires it before the encoder goes. Any thread.
  void SetVideoEncoderControl(IVideoEncoderControl* control, int32_t audio_kbps);

  int32_t encode_width() const { return encode_width_; }
  int32_t encode_height() const { return encode_height_; }
  int32_t frame_rate() const { return frame_rate_; }
  int32_t sample_rate() const { return sample_rate_; }
  int32_t channels() const { return channels_; }
  bool sbr() const { return sbr_; }

 protected:
  using QueueEntry = PacketQueue::Entry;

  // The five send operations. Media times are on the output's base (MergePolicy::Stamp); the
  // metadata and sequence headers take HeaderMs(). Each returns 1 when sent, 0 when the link failed
  // (the loop then calls Reconnect). Called on this thread only, without any lock held.
  virtual int SendVideo(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame) = 0;
  virtual int SendAudio(const MediaPacket& packet, uint32_t timestamp_ms) = 0;
  virtual int SendMetadata() = 0;
  virtual int SendAvcSequenceHeader() = 0;
  virtual int SendAacSequenceHeader() = 0;

  // After a failed send: restore the link and resend metadata and sequence headers. The shared
  // half has no link and fails.
  virtual bool Reconnect() { return false; }
  // The congestion signal: the video queue depth when it changes, -1 on failures and at the end.
  virtual void ReportSignal(int32_t value) { (void)value; }
  // Asked between sends: false when the link is found dead although its sends succeed. The loop
  // then treats it as a failed send (Reconnect). An output without a link of its own always lives.
  virtual bool LinkAlive() { return true; }
  // The run is over: pushes are taken and dropped from now on. This thread, at the end of Run.
  void CloseQueues() { closed_.store(true); }

  // Called by the send loop once a turn, between writes, without any lock held (the publisher
  // samples its link there).
  virtual void OnLoopTurn() {}

  // For a live output, before Start: the queues take every push and drop what they cannot keep
  // (PacketQueue::Bound::kTime).
  void BoundQueuesInTime();
  // While the link is down the queues keep about the last second only. Any thread.
  void SetLinkDown(bool down);
  // Milliseconds of the stream waiting in the socket, counted against the picture queue's bound.
  void SetSocketQueuedMs(int32_t ms) { video_.SetSocketQueuedMs(ms); }

  // Through the wired video encoder (nothing, -1 or 0 when none is wired): a key frame next; a
  // new rate without re-opening; its set rate; the audio bit rate beside it.
  void AskKeyFrame();
  void AdaptVideoBitRate(int32_t kbps);
  int32_t VideoSetBitRateKbps();
  int32_t AudioBitRateKbps();

  // True for an output that writes out, after Stop, the entries still queued (the recorder: its
  // encoders are ended first and drain into it). A live output drops them unless it was ended by
  // StopAfterDrain.
  virtual bool DrainsOnStop() const { return false; }
  // Entries written after Stop, at most.
  static constexpr int kMaxDrainEntries = 8192;

  // The send loop: metadata, wait for the SPS, both sequence headers, then the merge of the two
  // queues in time order until Stop. Entries still queued at Stop are dropped unless the output
  // DrainsOnStop or was ended by StopAfterDrain.
  void SendLoop();
  // Waits for an SPS (SetAvcHeaders wakes it; it looks again every 50 ms at the latest); false
  // when Stop came first.
  bool WaitForSps();

  // Builders over the stream description and the header store.
  // AVC sequence header under the header lock; null when there is no SPS/PPS or it does not fit.
  uint8_t* BuildAvcSequenceHeader(uint8_t* out, size_t capacity);
  uint8_t* BuildAacSequenceHeader(uint8_t* out);
  uint8_t* BuildStreamMetadata(uint8_t* out);

  // The time of metadata and sequence headers on the output's base: 0 at the start, the newest
  // media time written after a reconnection. This thread only.
  uint32_t HeaderMs() const { return merge_.HeaderMs(); }

  // Queue access for the loop: take the oldest entry (false when empty); give a buffer back.
  bool TakeVideo(QueueEntry* entry);
  bool TakeAudio(QueueEntry* entry);
  void RecycleVideo(QueueEntry* entry);
  void RecycleAudio(QueueEntry* entry);
  void DropQueued();

  // Stream description: written before Start, read by this thread.
  int32_t encode_width_ = 0;
  int32_t encode_height_ = 0;
  int32_t frame_rate_ = 0;
  int32_t sample_rate_ = 44100;
  int32_t bits_per_sample_ = 16;
  int32_t channels_ = 2;
  bool sbr_ = true;
  bool second_flag_ = false;
  int32_t stream_kbps_ = 0;

 private:
  // Takes entries into the empty hands and writes the one the merge picks; returns the pick.
  MergePolicy::Pick WriteNext();

  std::atomic<int32_t> muted_{0};
  std::atomic<bool> drain_requested_{false};
  // Pushes that can never be sent are dropped instead of queued (see PushVideoPacket).
  std::atomic<bool> closed_{false};
  const base::MediaClock* clock_ = base::MediaClock::System();

  // The send loop's state: this thread only.
  MergePolicy merge_;
  QueueEntry video_entry_, audio_entry_;
  bool have_video_ = false, have_audio_ = false;
  int video_result_ = -1, audio_result_ = -1;

  base::Lock header_lock_;
  std::vector<uint8_t> sps_ GUARDED_BY(header_lock_);
  std::vector<uint8_t> pps_ GUARDED_BY(header_lock_);

  base::Lock control_lock_;
  IVideoEncoderControl* control_ GUARDED_BY(control_lock_) = nullptr;
  int32_t audio_kbps_ GUARDED_BY(control_lock_) = 0;
  std::atomic<int64_t> key_frames_asked_{0};

  PacketQueue video_{/*pictures=*/true};
  PacketQueue audio_{/*pictures=*/false};
};

#endif  // ENGINE_OUTPUT_OUTPUT_THREAD_H_
