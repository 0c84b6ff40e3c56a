// Copyright the Velmora authors.

#include "engine/output/rtmp_process_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/media_clock.h"
#include "base/tick_count.h"
#include "base/utf16.h"
#include "engine/output/flv_tags.h"
#include "velmora_output.h"

namespace {
// The AVC sequence header is built in a fixed area.
constexpr size_t kSequenceHeaderArea = 4096;
// Room for the AAC sequence header body (prefix and AudioSpecificConfig with SBR signalling).
constexpr size_t kAacSequenceHeaderRoom = 8;
}  // namespace

// The queues are bounded in time and the link is marked down from the start, so until the first
// connection the queues keep only about the last second of media.
CRtmpProcessThread::CRtmpProcessThread() {
  BoundQueuesInTime();
  SetLinkDown(true);  // until the first connection
}

// Stop() also breaks the watched socket, so a send, handshake or connect blocked on a silent
// server returns and Join() does not wait out its time-outs.
CRtmpProcessThread::~CRtmpProcessThread() {
  // The thread uses the members below; it must be gone before they are.
  Stop();
  Join();
}

void CRtmpProcessThread::SetUrls(const std::vector<std::string>& urls) {
  urls_ = urls;
}

// Each round gets new link objects; assigning them destroys the previous ones and their sockets.
// Both share breaker_, so Stop() can reach whichever one is connecting. The stream rate must be
// set before Connect, because it sizes that connection's send buffer and acknowledgement window.
void CRtmpProcessThread::NewLinks() {
  srt_link_ = false;
  srt_ = std::make_unique<SrtConnection>(&breaker_);
  connection_ = std::make_unique<RtmpConnection>(&breaker_);
  connection_->SetTlsCaFile(ca_file_);
  connection_->SetStreamRate(stream_kbps_);
}

// This is a case-sensitive prefix test. A URL shorter than six characters compares unequal and
// does not throw.
bool CRtmpProcessThread::IsSrtUrl(const std::string& url) {
  return url.compare(0, 6, "srt://") == 0;
}

void CRtmpProcessThread::Start() {
  // Reset runs only when the thread reports itself stopped. Otherwise a breaker broken by an
  // earlier Stop() would refuse every Watch() of the new run.
  if (IsStopped())
    breaker_.Reset();
  COutputThread::Start();
}

void CRtmpProcessThread::Stop() {
  // The base stop comes first, then Break(). Break() wakes any blocked socket call and makes every
  // later Watch() refuse, so a connect begun after this point fails at once.
  COutputThread::Stop();
  breaker_.Break();
}

void CRtmpProcessThread::Run() {
  // Writes to a server that vanished raise SIGPIPE on this thread: kept from the process here.
  ScopedSigpipeBlock sigpipe;
  // The links are released before `sigpipe` goes out of scope. Any SIGPIPE raised by writes made
  // while closing them is therefore still blocked and taken by its destructor.
  NewLinks();
  if (ConnectFirstReachable()) {
    LinkUp();
    SendLoop();
  }
  has_link_.store(false);
  CloseQueues();
  connection_.reset();
  srt_.reset();
}

bool CRtmpProcessThread::ConnectFirstReachable() {
  // The level is fixed once per round. After a round has been logged in full, the per-URL failures
  // of later failing rounds go to the debug level.
  const int failure_level = failed_round_logged_ ? base::kLogDebug : base::kLogWarning;
  for (const std::string& url : urls_) {
    if (IsStopped())
      break;
    connect_attempts_.fetch_add(1);
    const std::string masked = base::MaskUrlSecrets(url);
    const bool srt = IsSrtUrl(url);
    // The Connect call is chosen by scheme. On success srt_link_ records which object carries the
    // link, and verdict_noted_ is cleared so this link's dead verdict is counted once.
    if (srt ? srt_->Connect(url) : connection_->Connect(url)) {
      srt_link_ = srt;
      verdict_noted_ = false;
      connections_.fetch_add(1);
      base::Log(base::kLogInfo, "rtmp", "publishing to " + masked);
      connected_url_ = masked;
      failed_round_logged_ = false;
      if (UrlChangeCallback callback = url_change_.load())
        callback(base::UTF8ToUTF16(url).c_str());
      if (OpenUrlCallback callback = open_url_.load())
        callback(VELMORA_OPEN_URL_OPENED);
      return true;
    }
    // Failures are not logged once stopped, since those failures come from Break() shutting the
    // socket down.
    if (!IsStopped() && base::LogEnabled(failure_level)) {
      base::Log(
          failure_level, "rtmp",
          "cannot publish to " + masked + ": " + (srt ? srt_->failure() : connection_->failure()));
    }
    // The failed object is closed before the next URL. An RTMP connection that was set up before
    // is destroyed and created again by its next Connect anyway.
    if (srt)
      srt_->Close();
    else
      connection_->Close();
  }
  if (!IsStopped()) {
    base::Log(failed_round_logged_ ? base::kLogDebug : base::kLogError, "rtmp",
              urls_.empty() ? std::string("no publish URL")
                            : "none of the " + std::to_string(urls_.size()) +
                                  " publish URLs could be reached");
    failed_round_logged_ = true;
  }
  // Open-URL 0 is reported even when the round ended because of Stop().
  if (OpenUrlCallback callback = open_url_.load())
    callback(VELMORA_OPEN_URL_FAILED);
  return false;
}

bool CRtmpProcessThread::Reconnect() {
  // LinkDown first, so the queues are bounded to the last second while the pause and the attempts
  // take their time.
  LinkDown();
  if (!failed_round_logged_) {
    base::Log(base::kLogWarning, "rtmp",
              "the link to " + connected_url_ + " broke; connecting again");
  }
  NewLinks();
  uint32_t pause_ms = pacing_.PauseMs(base::TickCount());
  // SleepUnlessStopped returning true ends the reconnection. The check that follows also covers a
  // zero pause.
  if (pause_ms > 0 && SleepUnlessStopped(std::chrono::milliseconds(pause_ms)))
    return false;
  if (IsStopped())
    return false;
  // Signals left pending by the failed writes of the old link.
  ScopedSigpipeBlock::ConsumePending();
  // The headers go out in this order because over SRT the AVC configuration is stored first and
  // the AAC step then builds the TS header from both.
  bool ok = ConnectFirstReachable();
  if (ok) {
    ok = SendMetadata() == 1;
    ok = ok && WaitForSps() && SendAvcSequenceHeader() == 1 && SendAacSequenceHeader() == 1;
  }
  // A success resets the pacing. A failure lengthens the next pause, for example 250 ms, then 500
  // ms, then 750 ms at most. Video then waits for a key frame.
  if (ok) {
    LinkUp();
    pacing_.Connected(base::TickCount());
    await_key_frame_ = true;
  } else
    pacing_.Failed(base::TickCount());
  return ok;
}

bool CRtmpProcessThread::LinkAlive() {
  // An SRT link finds a silent listener itself (libsrt's peer-idle time).
  if (srt_link_ || !connection_)
    return true;
  const int64_t now = base::ProcessMs();
  // For example, with a check at 1000 ms, a call at 1050 ms returns true unchecked and one at 1100
  // ms checks. Because link_checked_ms_ starts at 0, the first call always checks.
  if (now - link_checked_ms_ < kLinkCheckMs)
    return true;
  link_checked_ms_ = now;
  if (connection_->CheckLink(now))
    return true;
  NoteDeadLink();
  return false;
}

void CRtmpProcessThread::NoteDeadLink() {
  // A send that failed without dead evidence is not counted here. verdict_noted_ limits counting
  // to once per connected link.
  if (verdict_noted_ || !connection_ || connection_->dead_evidence().empty())
    return;
  verdict_noted_ = true;
  const int64_t now = base::ProcessMs();
  dead_link_verdicts_.fetch_add(1);
  // For example, verdicts at 20000, 24000 and 31000 ms log a warning, a debug line (only 4000 ms
  // after the last warning) and a warning (11000 ms after it).
  const bool warn = !verdict_logged_ || now - verdict_logged_ms_ >= kVerdictLogIntervalMs;
  if (warn) {
    verdict_logged_ = true;
    verdict_logged_ms_ = now;
  }
  base::Log(warn ? base::kLogWarning : base::kLogDebug, "rtmp",
            "the link to " + connected_url_ + " is dead: " + connection_->dead_evidence());
}

void CRtmpProcessThread::LinkDown() {
  has_link_.store(false);
  SetLinkDown(true);
  // While down, no socket backlog is added to the queue in time.
  SetSocketQueuedMs(0);
}

void CRtmpProcessThread::LinkUp() {
  // The drain meter and the written-message record start over, so samples of the new socket are
  // not judged by bytes of the old one. has_link_ is set last.
  drain_.Reset();
  written_.clear();
  written_bytes_ = 0;
  SetLinkDown(false);
  has_link_.store(true);
}

CRtmpProcessThread::CongestionCounts CRtmpProcessThread::congestion_counts() const {
  // Each field is loaded on its own, so the counts need not come from the same instant.
  CongestionCounts counts;
  counts.cuts = cuts_.load();
  counts.step_ups = step_ups_.load();
  counts.pictures_dropped = pictures_dropped();
  counts.blocks_dropped = blocks_dropped();
  counts.key_frames_asked = key_frames_asked();
  counts.video_kbps = video_kbps_.load();
  counts.queued_ms = queued_ms_.load();
  return counts;
}

void CRtmpProcessThread::OnLoopTurn() {
  const int64_t now_ms = base::ProcessMs();
  // Runs on every loop turn, but works only once per kLinkSampleMs. next_sample_ms_ starts at 0,
  // so the first turn samples.
  if (now_ms < next_sample_ms_)
    return;
  next_sample_ms_ = now_ms + kLinkSampleMs;
  LogDrops(now_ms);
  SampleLink(now_ms);
}

void CRtmpProcessThread::NoteWritten(size_t bytes, uint32_t timestamp_ms) {
  // Body bytes only: librtmp's chunk headers (a byte per chunk or so) are left out of the count.
  written_bytes_ += static_cast<int64_t>(bytes);
  // Entries hold cumulative byte offsets. For example, messages of 1000 and 500 bytes at 40 and 80
  // ms give {1000, 40} and {1500, 80}; beyond 2048 entries the oldest is dropped.
  written_.push_back({written_bytes_, timestamp_ms});
  if (written_.size() > kMaxNotedMessages)
    written_.pop_front();
}

int32_t CRtmpProcessThread::UnsentMs(int64_t unsent_bytes) {
  if (unsent_bytes <= 0 || written_.empty())
    return 0;
  // Messages wholly on the wire are forgotten; the front is then the oldest not wholly sent.
  const int64_t first_unsent = written_bytes_ - unsent_bytes;
  while (written_.size() > 1 && written_.front().end_bytes <= first_unsent)
    written_.pop_front();
  return std::max<int32_t>(
      0, base::TickDiff(written_.back().timestamp_ms, written_.front().timestamp_ms));
}

void CRtmpProcessThread::LogDrops(int64_t now_ms) {
  const int64_t pictures = pictures_dropped() - pictures_dropped_logged_;
  const int64_t blocks = blocks_dropped() - blocks_dropped_logged_;
  // The logged totals advance only when a line is written, so drops within a kDropLogMs window add
  // up into the next line.
  if ((pictures == 0 && blocks == 0) || now_ms < next_drop_log_ms_)
    return;
  next_drop_log_ms_ = now_ms + kDropLogMs;
  pictures_dropped_logged_ += pictures;
  blocks_dropped_logged_ += blocks;
  base::Log(base::kLogWarning, "rtmp",
            "dropped " + std::to_string(pictures) + " pictures and " + std::to_string(blocks) +
                " sound blocks: more than " + std::to_string(PacketQueue::kMaxQueuedMs) +
                " ms waited; " + std::to_string(key_frames_asked()) +
                " key frames asked of the encoder so far");
}

void CRtmpProcessThread::SampleLink(int64_t now_ms) {
  LinkSample link;
  // There is no sample without a connected RTMP socket. SRT links keep their set rate.
  if (srt_link_ || !connection_ || !connection_->Query(&link))
    return;
  const int32_t set_kbps = VideoSetBitRateKbps();
  if (set_kbps <= 0)
    return;  // no encoder to steer
  const int32_t audio_kbps = AudioBitRateKbps();
  // The controller is made on the first sample with the host's set rate. A later change of that
  // rate by the host becomes its new target instead of a new controller.
  if (!controller_) {
    controller_.emplace(set_kbps, audio_kbps);
    video_kbps_.store(set_kbps);
  } else if (set_kbps != controller_->set_kbps()) {
    // The host's own change: the encoder re-opened at it.
    controller_->SetTarget(set_kbps);
    video_kbps_.store(set_kbps);
  }
  const int32_t socket_ms = UnsentMs(link.unsent_bytes);
  SetSocketQueuedMs(socket_ms);
  const int32_t queued_ms = VideoQueuedMs() + socket_ms;
  queued_ms_.store(queued_ms);
  // The drain is measured even with adaptive bit rate off, so the meter is current when it is
  // needed.
  drain_.Add(now_ms, link.bytes_acked);
  if (!adaptive_)
    return;

  BitrateController::Sample sample;
  sample.now_ms = now_ms;
  sample.queue_ms = queued_ms;
  sample.drain_bps = drain_.RateBps();
  sample.recent_drain_bps = drain_.RecentRateBps();
  sample.delivery_bps = link.delivery_rate_bps;
  sample.app_limited = link.app_limited;
  const BitrateController::Decision decision = controller_->Update(sample);
  if (decision.action == BitrateController::Action::kNone)
    return;
  AdaptVideoBitRate(decision.video_kbps);
  video_kbps_.store(decision.video_kbps);
  // A negative link_kbps means the controller had no measurement.
  const std::string link_text =
      decision.link_kbps >= 0 ? std::to_string(decision.link_kbps) + " kbit/s" : "unmeasured";
  if (decision.action == BitrateController::Action::kCut) {
    cuts_.fetch_add(1);
    base::Log(base::kLogWarning, "rtmp",
              "bit rate cut to " + std::to_string(decision.video_kbps) + " kbit/s: " +
                  std::to_string(decision.queue_ms) + " ms queued, the link drains " + link_text);
  } else {
    step_ups_.fetch_add(1);
    base::Log(base::kLogInfo, "rtmp",
              "bit rate raised to " + std::to_string(decision.video_kbps) + " kbit/s of " +
                  std::to_string(controller_->set_kbps()) + ": " +
                  std::to_string(decision.queue_ms) + " ms queued, the link carries " + link_text);
  }
}

void CRtmpProcessThread::ReportSignal(int32_t value) {
  // The callback is loaded once, so a setter clearing it concurrently cannot leave a null pointer
  // to call.
  if (SignalCallback callback = signal_.load())
    callback(value);
}

int CRtmpProcessThread::SendMessage(uint8_t* body,
                                    size_t size,
                                    uint32_t headroom,
                                    uint8_t message_type,
                                    uint32_t timestamp_ms) {
  if (!connection_)
    return 0;
  // Every handed-over message is counted, sent or not. A body copy is counted when the headroom is
  // less than kChunkHeaderRoom.
  messages_sent_.fetch_add(1);
  if (!RtmpConnection::SendsInPlace(headroom))
    bodies_copied_.fetch_add(1);
  const int sent =
      connection_->Send(body, static_cast<uint32_t>(size), headroom, message_type, timestamp_ms);
  if (sent == 1)
    NoteWritten(size, timestamp_ms);
  else
    NoteDeadLink();  // a send that waited for room may have found the link dead
  return sent;
}

int CRtmpProcessThread::SendMedia(const MediaPacket& packet,
                                  const uint8_t* prefix,
                                  int prefix_size,
                                  uint8_t message_type,
                                  uint32_t timestamp_ms) {
  // Returning 1 keeps an empty packet from being handled as a failed send.
  if (!packet.data || packet.size <= 0)
    return 1;  // nothing to send is not a broken link
  const size_t size = static_cast<size_t>(packet.size) + prefix_size;
  // For example, with headroom H and a prefix of P bytes, the prefix fills the last P bytes of the
  // headroom. H - P stays for the chunk header and is sent in place when at least
  // kChunkHeaderRoom.
  if (packet.headroom >= prefix_size) {
    // The FLV body prefix goes in front of the packet, librtmp's chunk header in front of that.
    uint8_t* body = packet.data - prefix_size;
    std::memcpy(body, prefix, prefix_size);
    return SendMessage(body, size, static_cast<uint32_t>(packet.headroom - prefix_size),
                       message_type, timestamp_ms);
  }
  // The copy gets kChunkHeaderRoom bytes in front, so Send does not copy it again. The vector
  // outlives the send.
  std::vector<uint8_t> body(RtmpConnection::kChunkHeaderRoom + size);
  std::memcpy(body.data() + RtmpConnection::kChunkHeaderRoom, prefix, prefix_size);
  std::memcpy(body.data() + RtmpConnection::kChunkHeaderRoom + prefix_size, packet.data,
              packet.size);
  return SendMessage(body.data() + RtmpConnection::kChunkHeaderRoom, size,
                     RtmpConnection::kChunkHeaderRoom, message_type, timestamp_ms);
}

int CRtmpProcessThread::SendVideo(const MediaPacket& packet,
                                  uint32_t timestamp_ms,
                                  bool key_frame) {
  // The key-frame wait applies to SRT as well. Skipped pictures return 1 so the loop does not
  // reconnect.
  if (await_key_frame_ && !key_frame)
    return 1;  // left out, not a failed link
  await_key_frame_ = false;
  if (srt_link_)
    return srt_->SendVideo(packet.data, packet.size, timestamp_ms, key_frame);
  uint8_t prefix[flv::kVideoPrefixSize];
  flv::WriteVideoPrefix(prefix, key_frame);
  return SendMedia(packet, prefix, sizeof(prefix), flv::kTagVideo, timestamp_ms);
}

int CRtmpProcessThread::SendAudio(const MediaPacket& packet, uint32_t timestamp_ms) {
  if (srt_link_)
    return srt_->SendAudio(packet.data, packet.size, timestamp_ms);
  uint8_t prefix[flv::kAudioPrefixSize];
  flv::WriteAudioPrefix(prefix);
  return SendMedia(packet, prefix, sizeof(prefix), flv::kTagAudio, timestamp_ms);
}

// The metadata and the sequence headers are built behind room for librtmp's chunk header, so
// they leave from where they were built too. Over SRT the stream description goes into the TS
// header instead: the metadata is not sent, the AVC header is kept until the AAC header completes
// the description.

int CRtmpProcessThread::SendMetadata() {
  if (srt_link_)
    return 1;
  // The stack area places kChunkHeaderRoom bytes in front of the body, so librtmp writes its
  // header there without a copy.
  uint8_t area[RtmpConnection::kChunkHeaderRoom + flv::kStreamMetadataSize];
  uint8_t* body = area + RtmpConnection::kChunkHeaderRoom;
  uint8_t* end = BuildStreamMetadata(body);
  return SendMessage(body, static_cast<size_t>(end - body), RtmpConnection::kChunkHeaderRoom,
                     flv::kTagScript, HeaderMs());
}

int CRtmpProcessThread::SendAvcSequenceHeader() {
  uint8_t area[RtmpConnection::kChunkHeaderRoom + kSequenceHeaderArea];
  uint8_t* body = area + RtmpConnection::kChunkHeaderRoom;
  uint8_t* end = BuildAvcSequenceHeader(body, kSequenceHeaderArea);
  if (!end)
    return 1;  // SPS/PPS too large for the area: no header rather than a torn one
  if (srt_link_) {
    // Stored without the FLV video prefix: only the decoder configuration record goes into the TS
    // header built by the AAC step.
    avc_config_.assign(body + flv::kVideoPrefixSize, end);
    return 1;
  }
  return SendMessage(body, static_cast<size_t>(end - body), RtmpConnection::kChunkHeaderRoom,
                     flv::kTagVideo, HeaderMs());
}

int CRtmpProcessThread::SendAacSequenceHeader() {
  uint8_t area[RtmpConnection::kChunkHeaderRoom + kAacSequenceHeaderRoom];
  uint8_t* body = area + RtmpConnection::kChunkHeaderRoom;
  uint8_t* end = BuildAacSequenceHeader(body);
  if (srt_link_) {
    TsStreamInfo info;
    info.width = encode_width_;
    info.height = encode_height_;
    info.frame_rate = frame_rate_;
    info.sample_rate = sample_rate_;
    info.channels = channels_;
    info.avc_config = avc_config_;
    // Built from the avc_config_ stored by the AVC step that precedes this one. A failed Begin
    // returns 0, which Reconnect handles like a failed header send.
    info.audio_config.assign(body + flv::kAudioPrefixSize, end);
    return srt_->Begin(info) ? 1 : 0;
  }
  return SendMessage(body, static_cast<size_t>(end - body), RtmpConnection::kChunkHeaderRoom,
                     flv::kTagAudio, HeaderMs());
}
