// Copyright the Velmora authors.

#include "engine/output/output_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "base/tick_count.h"
#include "engine/output/flv_tags.h"
#include "engine/output/merge_policy.h"
#include "velmora_output.h"

COutputThread::COutputThread() = default;

COutputThread::~COutputThread() = default;

void COutputThread::PacketQueue::SetBufferSize(size_t bytes) {
  base::AutoLock guard(lock_);
  buffer_size_ = bytes;
}

bool COutputThread::PacketQueue::Push(const MediaPacket& packet,
                                      uint32_t timestamp_ms,
                                      bool key_frame) {
  if (!packet.data || packet.size <= 0)
    return false;
  size_t needed = static_cast<size_t>(packet.size) + kMediaPacketHeadroom;
  base::AutoLock guard(lock_);
  QueueEntry entry;
  if (!free_.empty()) {
    entry.buffer = std::move(free_.back());
    free_.pop_back();
  } else if (entries_.size() >= static_cast<size_t>(kMaxQueuedPackets)) {
    return false;
  } else {
    entry.buffer.resize(std::max(buffer_size_, needed));
  }
  if (entry.buffer.size() < needed)
    entry.buffer.resize(needed);
  std::memcpy(entry.buffer.data() + kMediaPacketHeadroom, packet.data, packet.size);
  entry.timestamp = timestamp_ms;
  entry.size = packet.size;
  entry.key_frame = key_frame;
  entries_.push_back(std::move(entry));
  return true;
}

bool COutputThread::PacketQueue::Take(QueueEntry* entry) {
  base::AutoLock guard(lock_);
  if (entries_.empty())
    return false;
  *entry = std::move(entries_.front());
  entries_.pop_front();
  return true;
}

void COutputThread::PacketQueue::Recycle(QueueEntry* entry) {
  if (entry->buffer.empty())
    return;
  base::AutoLock guard(lock_);
  free_.push_back(std::move(entry->buffer));
  entry->buffer.clear();
}

int COutputThread::PacketQueue::Depth() {
  base::AutoLock guard(lock_);
  return static_cast<int>(entries_.size());
}

void COutputThread::PacketQueue::Drop() {
  base::AutoLock guard(lock_);
  for (QueueEntry& entry : entries_)
    free_.push_back(std::move(entry.buffer));
  entries_.clear();
}

void COutputThread::SetVideoInfo(int32_t width, int32_t height, int32_t frame_rate) {
  encode_width_ = width;
  encode_height_ = height;
  frame_rate_ = frame_rate;
  const int64_t bytes = static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0) * 3;
  video_.SetBufferSize(static_cast<size_t>(bytes) + kMediaPacketHeadroom);
}

void COutputThread::SetAudioInfo(int32_t sample_rate,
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
  audio_.SetBufferSize(static_cast<size_t>(std::max(max_frame_bytes, 0)) + kMediaPacketHeadroom);
}

void COutputThread::SetAvcHeaders(const uint8_t* sps,
                                  int sps_length,
                                  const uint8_t* pps,
                                  int pps_length) {
  if (!sps || !pps || sps_length <= 0 || pps_length <= 0)
    return;
  {
    base::AutoLock guard(header_lock_);
    sps_.assign(sps, sps + sps_length);
    pps_.assign(pps, pps + pps_length);
  }
  Wake();
}

bool COutputThread::HasSps() {
  base::AutoLock guard(header_lock_);
  return !sps_.empty();
}

bool COutputThread::PushVideoPacket(const MediaPacket& packet,
                                    uint32_t timestamp_ms,
                                    bool key_frame) {
  if (!video_.Push(packet, timestamp_ms, key_frame))
    return false;
  Wake();  // the send loop waits for packets
  return true;
}

bool COutputThread::PushAudioPacket(const MediaPacket& packet, uint32_t timestamp_ms) {
  if (!audio_.Push(packet, timestamp_ms, false))
    return false;
  Wake();
  return true;
}

void COutputThread::StopAfterDrain() {
  drain_requested_.store(true);
  // The base's Stop only: a subclass's Stop may also break its link.
  SimpleThread::Stop();
}

int COutputThread::VideoQueueDepth() {
  return video_.Depth();
}

int COutputThread::AudioQueueDepth() {
  return audio_.Depth();
}

bool COutputThread::TakeVideo(QueueEntry* entry) {
  return video_.Take(entry);
}

bool COutputThread::TakeAudio(QueueEntry* entry) {
  return audio_.Take(entry);
}

void COutputThread::RecycleVideo(QueueEntry* entry) {
  video_.Recycle(entry);
}

void COutputThread::RecycleAudio(QueueEntry* entry) {
  audio_.Recycle(entry);
}

void COutputThread::DropQueued() {
  video_.Drop();
  audio_.Drop();
}

uint8_t* COutputThread::BuildAvcSequenceHeader(uint8_t* out, size_t capacity) {
  base::AutoLock guard(header_lock_);
  if (sps_.empty() || pps_.empty())
    return nullptr;
  return flv::BuildAvcSequenceHeader(out, capacity, sps_.data(), static_cast<int>(sps_.size()),
                                     pps_.data(), static_cast<int>(pps_.size()));
}

uint8_t* COutputThread::BuildAacSequenceHeader(uint8_t* out) {
  return flv::BuildAacSequenceHeader(out, sample_rate_, channels_, sbr_);
}

uint8_t* COutputThread::BuildStreamMetadata(uint8_t* out) {
  return flv::BuildStreamMetadata(out, encode_width_, encode_height_, frame_rate_);
}

uint32_t COutputThread::ElapsedMs() {
  uint32_t now = base::TickCount();
  if (now < start_time_) {  // the millisecond counter wrapped
    start_time_ = now;
    return 0;
  }
  return now - start_time_;
}

void COutputThread::ResetStartTime() {
  start_time_ = base::TickCount();
}

bool COutputThread::WaitForSps() {
  for (;;) {
    // The SPS is looked for before the stop request: an encoder that ended just before this
    // output may have handed it over on its way out.
    if (HasSps())
      return true;
    if (IsStopped())
      return false;
    WaitUntilWoken(std::chrono::milliseconds(50));
  }
}

void COutputThread::SendLoop() {
  SendMetadata();
  // The start time is set only after the metadata: its own elapsed time counts from the previous
  // start time.
  ResetStartTime();
  if (!WaitForSps())
    return;
  SendAvcSequenceHeader();
  SendAacSequenceHeader();

  QueueEntry video, audio;
  MergePolicy merge;
  merge.Start(TakeVideo(&video) ? std::optional<uint32_t>(video.timestamp) : std::nullopt,
              TakeAudio(&audio) ? std::optional<uint32_t>(audio.timestamp) : std::nullopt);
  int video_result = -1;
  int audio_result = -1;
  int reported_depth = -1;

  // One round of the merge: send what is in hand in timestamp order, then refill the hands.
  auto merge_round = [&]() {
    merge.BeginRound();
    for (MergePolicy::Step step = merge.Next(); step.pick != MergePolicy::Pick::kNone;
         step = merge.Next()) {
      std::optional<uint32_t> next;
      if (step.pick == MergePolicy::Pick::kVideo) {
        video_result = SendVideo(video.packet(), video.timestamp, video.key_frame);
        RecycleVideo(&video);
        if (step.take_next && TakeVideo(&video))
          next = video.timestamp;
      } else {
        // A muted entry is dropped without a send and without touching the result.
        if (!IsMuted())
          audio_result = SendAudio(audio.packet(), audio.timestamp);
        RecycleAudio(&audio);
        if (step.take_next && TakeAudio(&audio))
          next = audio.timestamp;
      }
      merge.Sent(step.pick, next);
    }
    std::optional<uint32_t> video_taken, audio_taken;
    if (!merge.HasVideo() && TakeVideo(&video))
      video_taken = video.timestamp;
    if (!merge.HasAudio() && TakeAudio(&audio))
      audio_taken = audio.timestamp;
    merge.Refill(video_taken, audio_taken);
  };

  while (!IsStopped()) {
    int depth = VideoQueueDepth();
    if (depth != reported_depth) {
      ReportSignal(depth);
      reported_depth = depth;
    }
    if (!merge.HasVideo() && !merge.HasAudio())
      WaitUntilWoken(std::chrono::milliseconds(25));
    if (video_result == 0 || audio_result == 0) {
      ReportSignal(VELMORA_SIGNAL_LINK_DOWN);
      if (!Reconnect()) {
        ReportSignal(VELMORA_SIGNAL_LINK_DOWN);
        continue;
      }
      video_result = -1;
      audio_result = -1;
    }

    merge_round();
  }

  // An output that keeps everything (the recorder) writes out what its encoders handed over
  // before they ended, in the same order; a link that failed meanwhile is not restored.
  if (DrainsOnStop() || drain_requested_.load()) {
    for (int round = 0;
         round < kMaxDrainRounds && video_result != 0 && audio_result != 0 &&
         (merge.HasVideo() || merge.HasAudio() || VideoQueueDepth() > 0 || AudioQueueDepth() > 0);
         ++round)
      merge_round();
  }

  if (merge.HasVideo())
    RecycleVideo(&video);
  if (merge.HasAudio())
    RecycleAudio(&audio);
  DropQueued();
  ReportSignal(VELMORA_SIGNAL_LINK_DOWN);
}
