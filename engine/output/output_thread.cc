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

// Holds the shared half of both outputs. Encoder threads push packets into two PacketQueues, and
// the send loop on this object's own thread takes the oldest entry of each, lets MergePolicy pick
// which goes next and when, and hands it to the subclass's SendVideo or SendAudio. The closed_
// flag is set by Stop (unless the output drains) or at the end of the loop, and it turns every
// push into a silent drop; Start clears it again. The SPS/PPS store under header_lock_ gates the
// loop, so only metadata is sent before an SPS arrives. The video encoder is reached only through
// control_lock_, for key frames and rate adaptation.
COutputThread::COutputThread() = default;

COutputThread::~COutputThread() = default;

void COutputThread::SetVideoInfo(int32_t width, int32_t height, int32_t frame_rate) {
  encode_width_ = width;
  encode_height_ = height;
  frame_rate_ = frame_rate;
}

void COutputThread::SetAudioInfo(int32_t sample_rate,
                                 int32_t bits_per_sample,
                                 int32_t channels,
                                 bool sbr,
                                 bool second_flag) {
  sample_rate_ = sample_rate;
  bits_per_sample_ = bits_per_sample;
  channels_ = channels;
  sbr_ = sbr;
  second_flag_ = second_flag;
}

void COutputThread::SetAvcHeaders(const uint8_t* sps,
                                  int sps_length,
                                  const uint8_t* pps,
                                  int pps_length) {
  // The AVC sequence header needs both parameter sets, so a call missing either one leaves the
  // stored copies as they were.
  if (!sps || !pps || sps_length <= 0 || pps_length <= 0)
    return;
  {
    base::AutoLock guard(header_lock_);
    sps_.assign(sps, sps + sps_length);
    pps_.assign(pps, pps + pps_length);
  }
  // The wake comes after the lock is released. It lets a loop blocked in WaitForSps find the SPS
  // at once instead of after up to 50 ms.
  Wake();
}

bool COutputThread::HasSps() {
  base::AutoLock guard(header_lock_);
  return !sps_.empty();
}

void COutputThread::Start() {
  // Clearing the flag only on a stopped thread means a restart after Stop takes pushes into the
  // queues again.
  if (IsStopped())
    closed_.store(false);
  SimpleThread::Start();
}

void COutputThread::Stop() {
  // A draining output, the recorder or one already in StopAfterDrain, keeps queueing after Stop,
  // so encoders ended after it can still hand over what they hold.
  if (!DrainsOnStop() && !drain_requested_.load())
    closed_.store(true);
  SimpleThread::Stop();
}

bool COutputThread::PushVideoPacket(const MediaPacket& packet,
                                    uint32_t timestamp_ms,
                                    bool key_frame) {
  // A closed output reports success for any non-empty packet, so the encoder drops it instead of
  // retrying a push nobody will send.
  if (!Sends())
    return packet.data && packet.size > 0;
  switch (video_.Push(packet, timestamp_ms, key_frame)) {
    case PacketQueue::PushResult::kRefused:
      return false;
    case PacketQueue::PushResult::kDropped:
      return true;
    case PacketQueue::PushResult::kQueuedAskKeyFrame:
      // This runs after Push has returned and released the queue lock, so control_lock_ is never
      // taken while a queue lock is held.
      AskKeyFrame();
      break;
    case PacketQueue::PushResult::kQueued:
      break;
  }
  Wake();  // the send loop waits for packets
  return true;
}

bool COutputThread::PushAudioPacket(const MediaPacket& packet, uint32_t timestamp_ms) {
  if (!Sends())
    return packet.data && packet.size > 0;
  if (audio_.Push(packet, timestamp_ms, false) == PacketQueue::PushResult::kRefused)
    return false;
  Wake();
  return true;
}

// The flag is stored before the stop request, so the loop sees it when it leaves. Because only the
// base Stop runs, closed_ stays false and late pushes still queue for the drain.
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

int32_t COutputThread::VideoQueuedMs() {
  return video_.SpanMs();
}

size_t COutputThread::QueueHeldBytes() {
  return video_.HeldBytes() + audio_.HeldBytes();
}

void COutputThread::BoundQueuesInTime() {
  video_.SetBound(PacketQueue::Bound::kTime);
  audio_.SetBound(PacketQueue::Bound::kTime);
}

void COutputThread::SetLinkDown(bool down) {
  video_.SetLinkDown(down);
  audio_.SetLinkDown(down);
}

void COutputThread::SetVideoEncoderControl(IVideoEncoderControl* control, int32_t audio_kbps) {
  base::AutoLock guard(control_lock_);
  control_ = control;
  audio_kbps_ = audio_kbps;
}

// The encoder's side of these only stores a request (its own thread applies it), so holding the
// control lock over the call neither blocks nor nests.
void COutputThread::AskKeyFrame() {
  base::AutoLock guard(control_lock_);
  if (!control_)
    return;
  control_->RequestKeyFrame();
  key_frames_asked_.fetch_add(1);
}

void COutputThread::AdaptVideoBitRate(int32_t kbps) {
  base::AutoLock guard(control_lock_);
  if (control_)
    control_->AdaptBitRate(kbps);
}

int32_t COutputThread::VideoSetBitRateKbps() {
  base::AutoLock guard(control_lock_);
  // A result of -1 means no encoder is wired, which keeps it apart from any real set rate.
  return control_ ? control_->target_kbps() : -1;
}

int32_t COutputThread::AudioBitRateKbps() {
  base::AutoLock guard(control_lock_);
  // The audio rate is reported only while a video encoder is wired, and 0 otherwise, like a
  // recording's unknown rate.
  return control_ ? audio_kbps_ : 0;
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

bool COutputThread::WaitForSps() {
  for (;;) {
    // The SPS is looked for before the stop request: an encoder that ended just before this
    // output may have handed it over on its way out.
    if (HasSps())
      return true;
    if (IsStopped())
      return false;
    // The 50 ms bound also lets the loop notice a Stop that came without a wake.
    WaitUntilWoken(std::chrono::milliseconds(50));
  }
}

MergePolicy::Pick COutputThread::WriteNext() {
  // An entry the merge held back (kWait) stays in hand across turns, so each hand holds at most
  // one entry and is refilled only once it is written.
  if (!have_video_)
    have_video_ = TakeVideo(&video_entry_);
  if (!have_audio_)
    have_audio_ = TakeAudio(&audio_entry_);
  const MergePolicy::Pick pick =
      merge_.Next(have_video_ ? std::optional<uint32_t>(video_entry_.timestamp) : std::nullopt,
                  have_audio_ ? std::optional<uint32_t>(audio_entry_.timestamp) : std::nullopt,
                  clock_->NowMs());
  uint32_t output_ms = 0;
  if (pick == MergePolicy::Pick::kVideo) {
    // When Stamp gives no output time, the entry is still recorded as written and recycled, but
    // nothing is sent and the previous result is kept.
    if (merge_.Stamp(video_entry_.timestamp, &output_ms))
      video_result_ = SendVideo(video_entry_.packet(), output_ms, video_entry_.key_frame);
    merge_.Written(pick, video_entry_.timestamp);
    RecycleVideo(&video_entry_);
    have_video_ = false;
  } else if (pick == MergePolicy::Pick::kAudio) {
    // A muted entry is dropped without a send and without touching the result.
    if (!IsMuted() && merge_.Stamp(audio_entry_.timestamp, &output_ms))
      audio_result_ = SendAudio(audio_entry_.packet(), output_ms);
    merge_.Written(pick, audio_entry_.timestamp);
    RecycleAudio(&audio_entry_);
    have_audio_ = false;
  }
  return pick;
}

void COutputThread::SendLoop() {
  // The merge is rebuilt on every run. A result of -1 means nothing has been sent yet, which is
  // neither a failure (0) nor a success (1).
  merge_ = MergePolicy(frame_rate_);
  video_result_ = audio_result_ = -1;
  SendMetadata();
  // Stop came before any SPS. The queues are closed so that pushes drop, and no sequence header or
  // media is ever sent on this run.
  if (!WaitForSps()) {
    CloseQueues();
    return;
  }
  SendAvcSequenceHeader();
  SendAacSequenceHeader();

  int reported_depth = -1;
  while (!IsStopped()) {
    OnLoopTurn();
    const int depth = VideoQueueDepth();
    // Only changes in depth are reported, so a steady queue sends no signal.
    if (depth != reported_depth) {
      ReportSignal(depth);
      reported_depth = depth;
    }
    // Setting video_result_ to 0 routes a dead link into the same reconnect branch as a failed
    // send. The check is skipped when a send has already failed.
    if (video_result_ != 0 && audio_result_ != 0 && !LinkAlive())
      video_result_ = 0;  // a dead link goes the way of a failed send
    if (video_result_ == 0 || audio_result_ == 0) {
      ReportSignal(VELMORA_SIGNAL_LINK_DOWN);
      // While reconnection fails, the loop retries on the next turn and takes nothing from the
      // queues, which keep filling under their own bounds.
      if (!Reconnect()) {
        ReportSignal(VELMORA_SIGNAL_LINK_DOWN);
        continue;
      }
      // Both results go back to "nothing sent", so reconnection is not tried again until a send
      // fails again.
      video_result_ = -1;
      audio_result_ = -1;
    }
    const MergePolicy::Pick pick = WriteNext();
    // kNone means both hands are empty, so the loop waits for a push to wake it or 25 ms. kWait
    // means the merge is holding for the slower stream, for as long as WaitMs reports.
    if (pick == MergePolicy::Pick::kNone)
      WaitUntilWoken(std::chrono::milliseconds(25));
    else if (pick == MergePolicy::Pick::kWait)
      WaitUntilWoken(std::chrono::milliseconds(merge_.WaitMs(clock_->NowMs())));
  }

  // An output that keeps everything (the recorder) writes out what its encoders handed over
  // before they ended, in the same order; a link that failed meanwhile is not restored.
  if (DrainsOnStop() || drain_requested_.load()) {
    merge_.Flush();
    // The drain ends at the first empty pick, after kMaxDrainEntries writes, or as soon as a send
    // fails.
    for (int i = 0; i < kMaxDrainEntries && video_result_ != 0 && audio_result_ != 0; ++i) {
      if (WriteNext() == MergePolicy::Pick::kNone)
        break;
    }
  }

  // Entries still in hand go back to the pools before the queues are dropped.
  if (have_video_)
    RecycleVideo(&video_entry_);
  if (have_audio_)
    RecycleAudio(&audio_entry_);
  have_video_ = have_audio_ = false;
  // The queues are closed before they are dropped, so a push that arrives in between is discarded
  // by Sends() rather than left queued behind the drop.
  CloseQueues();
  DropQueued();
  // The run ends with the same signal as a failure.
  ReportSignal(VELMORA_SIGNAL_LINK_DOWN);
}
