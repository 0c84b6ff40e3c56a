// Copyright the Velmora authors.

#include "engine/rtmp_process_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/tick_count.h"
#include "engine/flv_tags.h"

CRtmpProcessThread::CRtmpProcessThread() = default;

CRtmpProcessThread::~CRtmpProcessThread() = default;

void CRtmpProcessThread::SetVideoInfo(int32_t width, int32_t height, int32_t frame_rate) {
  encode_width_ = width;
  encode_height_ = height;
  frame_rate_ = frame_rate;
  // The product is taken in 64 bits so that large sizes do not overflow int. For example,
  // 1920x1080 gives 6,220,800 bytes before headroom, and a negative dimension counts as 0.
  int64_t bytes = static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0) * 3;
  base::AutoLock guard(video_lock_);
  video_buffer_size_ = static_cast<size_t>(bytes) + kMediaPacketHeadroom;
}

void CRtmpProcessThread::SetAudioInfo(int32_t sample_rate,
                                      int32_t bits_per_sample,
                                      int32_t channels,
                                      bool sbr,
                                      bool second_flag,
                                      int32_t max_frame_bytes) {
  sample_rate_ = sample_rate;
  bits_per_sample_ = bits_per_sample;
  channels_ = channels;
  sbr_ = sbr;
  second_flag_ = second_flag;
  base::AutoLock guard(audio_lock_);
  // A negative maximum counts as 0, so each new audio buffer is at least kMediaPacketHeadroom
  // bytes.
  audio_buffer_size_ = static_cast<size_t>(std::max(max_frame_bytes, 0)) + kMediaPacketHeadroom;
}

void CRtmpProcessThread::SetAvcHeaders(const uint8_t* sps,
                                       int sps_length,
                                       const uint8_t* pps,
                                       int pps_length) {
  // Null or empty input leaves the previously stored SPS and PPS in place.
  if (!sps || !pps || sps_length <= 0 || pps_length <= 0)
    return;
  base::AutoLock guard(header_lock_);
  sps_.assign(sps, sps + sps_length);
  pps_.assign(pps, pps + pps_length);
}

bool CRtmpProcessThread::HasSps() {
  base::AutoLock guard(header_lock_);
  return !sps_.empty();
}

// Copies the payload in after kMediaPacketHeadroom spare bytes and queues it under |lock|. Returns
// false, without queuing, for an empty packet or when the cap stops an allocation.
bool CRtmpProcessThread::Push(base::Lock& lock,
                              std::deque<QueueEntry>& queue,
                              std::vector<std::vector<uint8_t>>& free_buffers,
                              size_t buffer_size,
                              const MediaPacket& packet,
                              uint32_t timestamp_ms,
                              bool key_frame) {
  if (!packet.data || packet.size <= 0)
    return false;
  size_t needed = static_cast<size_t>(packet.size) + kMediaPacketHeadroom;
  base::AutoLock guard(lock);
  QueueEntry entry;
  // A buffer from the free list is reused first. The queue cap is checked only when a new buffer
  // must be allocated, so reuse succeeds whatever the queue length.
  if (!free_buffers.empty()) {
    entry.buffer = std::move(free_buffers.back());
    free_buffers.pop_back();
  } else if (queue.size() >= static_cast<size_t>(kMaxQueuedPackets)) {
    return false;
  } else {
    // A new buffer takes the larger of the configured size and what this packet needs. For
    // example, a 9000-byte packet with buffer_size 5000 gets 9000 + kMediaPacketHeadroom bytes.
    entry.buffer.resize(std::max(buffer_size, needed));
  }
  // A recycled buffer may be smaller than needed if it was sized for an earlier packet, so it
  // grows here.
  if (entry.buffer.size() < needed)
    entry.buffer.resize(needed);
  std::memcpy(entry.buffer.data() + kMediaPacketHeadroom, packet.data, packet.size);
  entry.timestamp = timestamp_ms;
  entry.size = packet.size;
  entry.key_frame = key_frame;
  queue.push_back(std::move(entry));
  return true;
}

bool CRtmpProcessThread::PushVideoPacket(const MediaPacket& packet,
                                         uint32_t timestamp_ms,
                                         bool key_frame) {
  return Push(video_lock_, video_queue_, free_video_, video_buffer_size_, packet, timestamp_ms,
              key_frame);
}

bool CRtmpProcessThread::PushAudioPacket(const MediaPacket& packet, uint32_t timestamp_ms) {
  return Push(audio_lock_, audio_queue_, free_audio_, audio_buffer_size_, packet, timestamp_ms,
              false);
}

int CRtmpProcessThread::VideoQueueDepth() {
  base::AutoLock guard(video_lock_);
  return static_cast<int>(video_queue_.size());
}

int CRtmpProcessThread::AudioQueueDepth() {
  base::AutoLock guard(audio_lock_);
  return static_cast<int>(audio_queue_.size());
}

// Moves the front entry, buffer included, to the caller. The caller hands the buffer back with
// RecycleVideo.
bool CRtmpProcessThread::TakeVideo(QueueEntry* entry) {
  base::AutoLock guard(video_lock_);
  if (video_queue_.empty())
    return false;
  *entry = std::move(video_queue_.front());
  video_queue_.pop_front();
  return true;
}

bool CRtmpProcessThread::TakeAudio(QueueEntry* entry) {
  base::AutoLock guard(audio_lock_);
  if (audio_queue_.empty())
    return false;
  *entry = std::move(audio_queue_.front());
  audio_queue_.pop_front();
  return true;
}

// An entry with an empty buffer is skipped. As a result, a second recycle of the same entry does
// nothing.
void CRtmpProcessThread::RecycleVideo(QueueEntry* entry) {
  if (entry->buffer.empty())
    return;
  base::AutoLock guard(video_lock_);
  free_video_.push_back(std::move(entry->buffer));
  entry->buffer.clear();
}

void CRtmpProcessThread::RecycleAudio(QueueEntry* entry) {
  if (entry->buffer.empty())
    return;
  base::AutoLock guard(audio_lock_);
  free_audio_.push_back(std::move(entry->buffer));
  entry->buffer.clear();
}

// Queued buffers go to the free lists for reuse rather than being freed. The video lock is
// released before the audio lock is taken, so both are never held at once.
void CRtmpProcessThread::DropQueued() {
  {
    base::AutoLock guard(video_lock_);
    for (QueueEntry& entry : video_queue_)
      free_video_.push_back(std::move(entry.buffer));
    video_queue_.clear();
  }
  base::AutoLock guard(audio_lock_);
  for (QueueEntry& entry : audio_queue_)
    free_audio_.push_back(std::move(entry.buffer));
  audio_queue_.clear();
}

// Returns null until both SPS and PPS are stored. header_lock_ is held during the build so that
// SetAvcHeaders cannot change them midway.
uint8_t* CRtmpProcessThread::BuildAvcSequenceHeader(uint8_t* out, size_t capacity) {
  base::AutoLock guard(header_lock_);
  if (sps_.empty() || pps_.empty())
    return nullptr;
  return flv::BuildAvcSequenceHeader(out, capacity, sps_.data(), static_cast<int>(sps_.size()),
                                     pps_.data(), static_cast<int>(pps_.size()));
}

uint8_t* CRtmpProcessThread::BuildAacSequenceHeader(uint8_t* out) {
  return flv::BuildAacSequenceHeader(out, sample_rate_, channels_, sbr_);
}

uint8_t* CRtmpProcessThread::BuildStreamMetadata(uint8_t* out) {
  return flv::BuildStreamMetadata(out, encode_width_, encode_height_, frame_rate_);
}

// If the tick count is below the start time, the start moves to now and 0 is returned. For
// example, start 4294967000 and now 200 gives 0, and the new start is 200.
uint32_t CRtmpProcessThread::ElapsedMs() {
  uint32_t now = base::TickCount();
  if (now < start_time_) {  // the millisecond counter wrapped
    start_time_ = now;
    return 0;
  }
  return now - start_time_;
}

void CRtmpProcessThread::ResetStartTime() {
  start_time_ = base::TickCount();
}

// Polls every 50 ms. Returns false only when the thread is stopped before an SPS arrives.
bool CRtmpProcessThread::WaitForSps() {
  while (!IsStopped()) {
    if (HasSps())
      return true;
    SleepUnlessStopped(std::chrono::milliseconds(50));
  }
  return false;
}

void CRtmpProcessThread::SendLoop() {
  SendMetadata();
  // The start time is set only after the metadata: its own elapsed time counts from the previous
  // start time.
  ResetStartTime();
  if (!WaitForSps())
    return;
  SendAvcSequenceHeader();
  SendAacSequenceHeader();

  // The first entry of each queue is taken before the loop. An empty queue leaves its last-taken
  // timestamp at 0.
  QueueEntry video, audio;
  bool have_video = TakeVideo(&video);
  bool have_audio = TakeAudio(&audio);
  uint32_t last_video_taken = have_video ? video.timestamp : 0;
  uint32_t last_audio_taken = have_audio ? audio.timestamp : 0;
  // kUnsetTimestamp marks a stream that has not yet had an entry sent. The branch below then sends
  // each pending entry as it is, to set a position.
  uint32_t lv = kUnsetTimestamp;  // video position
  uint32_t la = kUnsetTimestamp;  // audio position
  int video_result = -1;
  int audio_result = -1;
  int reported_depth = -1;

  // After sending, lv moves to the next pending entry's timestamp rather than the one just sent.
  // The comparisons below therefore look at what still waits.
  auto send_video = [&]() {
    video_result = SendVideo(video.packet(), video.timestamp, video.key_frame);
    RecycleVideo(&video);
    have_video = TakeVideo(&video);
    if (have_video) {
      lv = video.timestamp;
      last_video_taken = video.timestamp;
    }
  };
  auto send_audio = [&]() {
    // A muted entry is dropped without a send and without touching the result.
    if (!IsMuted())
      audio_result = SendAudio(audio.packet(), audio.timestamp);
    RecycleAudio(&audio);
    have_audio = TakeAudio(&audio);
    if (have_audio) {
      la = audio.timestamp;
      last_audio_taken = audio.timestamp;
    }
  };

  while (!IsStopped()) {
    // The video queue depth is reported only when it changes.
    int depth = VideoQueueDepth();
    if (depth != reported_depth) {
      ReportSignal(depth);
      reported_depth = depth;
    }
    if (!have_video && !have_audio)
      SleepUnlessStopped(std::chrono::milliseconds(25));
    // A send result of 0 triggers a reconnect. If the reconnect fails, the results stay 0, so the
    // next pass tries again.
    if (video_result == 0 || audio_result == 0) {
      ReportSignal(-1);
      if (!Reconnect()) {
        ReportSignal(-1);
        continue;
      }
      video_result = -1;
      audio_result = -1;
    }

    if (lv == kUnsetTimestamp || la == kUnsetTimestamp) {
      if (have_video) {
        lv = video.timestamp;
        video_result = SendVideo(video.packet(), video.timestamp, video.key_frame);
        RecycleVideo(&video);
        have_video = false;
      }
      if (have_audio) {
        la = audio.timestamp;
        if (!IsMuted())
          audio_result = SendAudio(audio.packet(), audio.timestamp);
        RecycleAudio(&audio);
        have_audio = false;
      }
    } else if (lv < la) {
      while (have_video && video.timestamp <= la)
        send_video();
      uint32_t limit = std::max(la, lv);
      while (have_audio && audio.timestamp <= limit)
        send_audio();
    } else {
      while (have_audio && la <= lv)
        send_audio();
      uint32_t limit = std::max(la, lv);
      while (have_video && lv <= limit)
        send_video();
    }

    // A stream that ran dry takes again. If the stream is still empty, its position falls back to
    // the last timestamp taken, so the other stream keeps being compared against it.
    if (!have_video) {
      have_video = TakeVideo(&video);
      if (have_video)
        last_video_taken = video.timestamp;
      lv = last_video_taken;
    }
    if (!have_audio) {
      have_audio = TakeAudio(&audio);
      if (have_audio)
        last_audio_taken = audio.timestamp;
      la = last_audio_taken;
    }
  }

  // Entries still held when stopped return to the free lists before DropQueued moves the queued
  // ones there too.
  if (have_video)
    RecycleVideo(&video);
  if (have_audio)
    RecycleAudio(&audio);
  DropQueued();
  ReportSignal(-1);
}
