// Copyright the Velmora authors.
// CRtmpProcessThread: the publisher. It connects to the first reachable of its publish URLs,
// runs the send loop of COutputThread with RTMP messages as its five send operations, and when a
// send fails connects again through the URLs in order (resending the metadata and both sequence
// headers) until it is stopped. It tells the client what happens through three callbacks.
//
// An srt:// URL in the list is reached through SrtConnection instead, and the five send
// operations then feed its MPEG-TS stream (the metadata is left out, the two sequence headers
// make the TS header); everything else below (failover, reconnection, pacing, callbacks, the
// stop bound, SIGPIPE) is the same for both, and a list may mix them.
//
// Sends: every message is stamped on the publish session's one time base (COutputThread, from its
// first media entry, kept across reconnections so the server sees one rising timeline): metadata
// (the stream-form onMetaData script) and the two sequence headers carry 0 at the start and the
// newest media time after a reconnection; video and audio messages their packets' times. The FLV
// body prefix of a media message is written in the headroom in front of the queued packet and
// librtmp's chunk header in front of that, so the message leaves from the queue's buffer without
// being copied again. After a reconnection, video resumes with the next key frame (the pictures
// before it cannot be decoded by a server or viewer that missed their references); audio resumes at
// once.
//
// Dead links: between sends the loop asks the link whether it lives (LinkAlive, at most every
// kLinkCheckMs): the server's RTMP Acknowledgements and the socket's TCP state are judged by
// LinkVerdict (a server that stopped reading is found within seconds although the kernel's
// buffers still take what is sent), and a dead verdict is handled as a failed send; a send that
// waits for room in the socket's buffer keeps judging the link meanwhile. Each verdict
// is counted and logged with its evidence (a warning at most every kVerdictLogIntervalMs, the
// rest at the debug level). Each connection attempt ends after RtmpConnection::kAttemptTimeoutMs.
//
// Failures and stopping: a send blocks at most RtmpConnection::kSendTimeoutMs; Stop() shuts the
// current socket down, so a sender, handshake or connect blocked on a dead server returns at once
// and Join() follows within moments (an SRT link sees the same break within
// SrtConnection::kPollMs). Rounds of connection attempts after a failure are paced by
// base::ReconnectPacing (250 ms, doubling to 750 ms) and the pause is cut short by Stop(). SIGPIPE
// raised by writes to a vanished server is blocked and taken on this thread only
// (ScopedSigpipeBlock); the process's own handling of SIGPIPE is left alone.
//
// Congestion: the queues are bound in time (COutputThread::BoundQueuesInTime): every push from the
// encoders is taken, pictures past about a second are dropped to a key frame and one is asked of
// the video encoder; while the link is down both keep about the last second. Every kLinkSampleMs
// the loop samples the RTMP link (what its TCP says): the queue in time (the queued pictures' span
// plus the stream time of the socket's unsent bytes, found from the times of the messages written
// last) and how fast the link drains; with adaptive bit rate
// on (the default) a BitrateController turns that into a lower or higher rate for the video
// encoder (x264 reconfigured, not re-opened). Cuts, steps up and drops are logged (component
// "rtmp", drops at most once per kDropLogMs) and counted (congestion_counts). An SRT link is not
// sampled: its rate stays the set one.
//
// Callbacks: called on the publisher's thread, never with a lock held; a callback that blocks
// stops publishing. They may be registered at any time; a running thread uses the new one from
// its next call on.
//   URL change (const char16_t* url): the URL just connected, as UTF-16, valid during the call.
//   open URL (int32_t): 1 right after the URL-change callback of a connection, 0 when a round of
//     attempts through every URL failed.
//   signal (int32_t): the video queue depth whenever it differs from the last value reported;
//     -1 when a send failed and before each round of attempts, -1 again when that round failed,
//     and -1 when the send loop ends.
//
// Threads: SetUrls and the stream description before Start (the owner's thread); the callback
// setters, SetMute and the queue operations from any thread; everything else on this thread.

#ifndef ENGINE_OUTPUT_RTMP_PROCESS_THREAD_H_
#define ENGINE_OUTPUT_RTMP_PROCESS_THREAD_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/reconnect_pacing.h"
#include "engine/output/bitrate_controller.h"
#include "engine/output/drain_meter.h"
#include "engine/output/output_thread.h"
#include "engine/output/rtmp_connection.h"
#include "engine/output/srt_connection.h"

class CRtmpProcessThread : public COutputThread {
 public:
  using UrlChangeCallback = void (*)(const char16_t* url);
  using SignalCallback = void (*)(int32_t value);
  using OpenUrlCallback = void (*)(int32_t opened);

  // Rounds of connection attempts that fail are spaced 250 ms, then 500 ms, then 750 ms at most:
  // the cap keeps the promise that a publisher is connected again within a second of the server
  // listening, and a round costs one refused connection per URL. Every connection counts as a
  // recovery.
  static constexpr base::ReconnectPacing::Policy kReconnectPacing{250, 750, 0};

  // How often the send loop asks the link whether it lives.
  static constexpr int kLinkCheckMs = 100;
  // Dead-link verdicts are logged as warnings at most this often.
  static constexpr int kVerdictLogIntervalMs = 10000;

  // The link is sampled this often; drops are logged at most this often.
  static constexpr int kLinkSampleMs = 100;
  static constexpr int kDropLogMs = 5000;

  // What congestion did so far. Any thread.
  struct CongestionCounts {
    int64_t cuts = 0;
    int64_t step_ups = 0;
    int64_t pictures_dropped = 0;
    int64_t blocks_dropped = 0;
    int64_t key_frames_asked = 0;
    int32_t video_kbps = 0;  // the rate the encoder was last given (0 before the first sample)
    int32_t queued_ms = 0;   // the queue in time at the last sample
  };

  CRtmpProcessThread();
  ~CRtmpProcessThread() override;  // stops and joins

  // Adaptive bit rate (on by default). Before Start.
  void SetAdaptiveBitRate(bool adaptive) { adaptive_ = adaptive; }
  CongestionCounts congestion_counts() const;

  // The publish URLs (UTF-8), tried in this order. Before Start.
  void SetUrls(const std::vector<std::string>& urls);
  // The PEM bundle rtmps servers' certificates must chain to; empty: the system's store. Before
  // Start.
  void SetTlsCaFile(const std::string& path) { ca_file_ = path; }

  // Any thread; null removes the callback.
  void SetUrlChangeCallback(UrlChangeCallback callback) { url_change_.store(callback); }
  void SetSignalCallback(SignalCallback callback) { signal_.store(callback); }
  void SetOpenUrlCallback(OpenUrlCallback callback) { open_url_.store(callback); }

  void Start() override;
  // Also breaks the current link, so that a blocked send returns at once. Any thread.
  void Stop() override;

  // Connection attempts made so far (one per URL tried) and connections made. Any thread.
  int connect_attempts() const { return connect_attempts_.load(); }
  int connections() const { return connections_.load(); }
  // Messages handed to librtmp so far, and those whose body had to be copied first (too little
  // headroom in front of it; none in normal operation). Any thread.
  int64_t messages_sent() const { return messages_sent_.load(); }
  int64_t bodies_copied() const { return bodies_copied_.load(); }
  // Links found dead by their evidence (not by a failed send) so far. Any thread.
  int64_t dead_link_verdicts() const { return dead_link_verdicts_.load(); }

  // True while a connection is up and its headers were sent. Any thread.
  bool HasLink() const override { return has_link_.load(); }

 protected:
  void Run() override;

  int SendVideo(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame) override;
  int SendAudio(const MediaPacket& packet, uint32_t timestamp_ms) override;
  int SendMetadata() override;
  int SendAvcSequenceHeader() override;
  int SendAacSequenceHeader() override;

  // Closes the broken link, waits for the pacing (cut short by Stop), tries every URL in order
  // and resends the metadata and both sequence headers. False when no URL connected, a header
  // send failed, or Stop came first.
  bool Reconnect() override;
  void ReportSignal(int32_t value) override;
  bool LinkAlive() override;
  void OnLoopTurn() override;

 private:
  // One round: each URL in order until one connects (URL-change and open-URL 1), or open-URL 0.
  bool ConnectFirstReachable();
  // A media message whose body is |prefix| followed by the packet, built in the packet's headroom
  // when it has room, in a copy otherwise.
  int SendMedia(const MediaPacket& packet,
                const uint8_t* prefix,
                int prefix_size,
                uint8_t message_type,
                uint32_t timestamp_ms);
  // One message whose |size| bytes at |body| have |headroom| writable bytes in front of them.
  int SendMessage(uint8_t* body,
                  size_t size,
                  uint32_t headroom,
                  uint8_t message_type,
                  uint32_t timestamp_ms);

  // The link went down (the queues keep the last second) or came up (they keep everything again,
  // and its drain is measured afresh).
  void LinkDown();
  void LinkUp();
  // One sample of the link for the queue in time and the bit rate controller.
  void SampleLink(int64_t now_ms);
  // A message of |bytes| at |timestamp_ms| was handed to the socket.
  void NoteWritten(size_t bytes, uint32_t timestamp_ms);
  // The stream time the socket's |unsent_bytes| hold: from the oldest message not wholly sent to
  // the newest written.
  int32_t UnsentMs(int64_t unsent_bytes);
  // Drops since the last message, logged at most once per kDropLogMs.
  void LogDrops(int64_t now_ms);

  // Fresh links for the next round of attempts (the RTMP one with the CA bundle set).
  void NewLinks();
  // Counts and logs the connected link's dead verdict, once per link (nothing when there is none).
  void NoteDeadLink();
  static bool IsSrtUrl(const std::string& url);

  std::vector<std::string> urls_;  // written before Start
  std::string ca_file_;            // written before Start
  // After a reconnection, pictures are left out until the next key frame: the pictures before it
  // refer to ones the server never got. This thread only.
  bool await_key_frame_ = false;
  std::unique_ptr<RtmpConnection> connection_;  // this thread only
  std::unique_ptr<SrtConnection> srt_;          // this thread only
  bool srt_link_ = false;                       // the link that connected is srt_; this thread only
  // The AVC decoder configuration record of the SRT link's next TS header. This thread only.
  std::vector<uint8_t> avc_config_;
  base::ReconnectPacing pacing_{kReconnectPacing};  // this thread only
  CLinkBreaker breaker_;
  // Rounds that fail one after another while the link is down are logged in full once, then at
  // the debug level only. This thread only.
  bool failed_round_logged_ = false;
  std::string connected_url_;  // masked, for the log; this thread only
  // When the link was last asked whether it lives, and when a verdict was last logged as a
  // warning (0: never). This thread only.
  int64_t link_checked_ms_ = 0;
  int64_t verdict_logged_ms_ = 0;
  bool verdict_logged_ = false;
  bool verdict_noted_ = false;  // the current link's verdict was counted

  std::atomic<UrlChangeCallback> url_change_{nullptr};
  std::atomic<SignalCallback> signal_{nullptr};
  std::atomic<OpenUrlCallback> open_url_{nullptr};
  std::atomic<int> connect_attempts_{0};
  std::atomic<int> connections_{0};
  std::atomic<int64_t> messages_sent_{0};
  std::atomic<int64_t> bodies_copied_{0};
  std::atomic<int64_t> dead_link_verdicts_{0};
  std::atomic<bool> has_link_{false};

  // Congestion; this thread only unless atomic.
  bool adaptive_ = true;  // written before Start
  std::optional<BitrateController> controller_;
  DrainMeter drain_;
  // The messages written last (bytes written by the end of each, its time), as many as the
  // socket may still hold, at most kMaxNotedMessages.
  struct Written {
    int64_t end_bytes;
    uint32_t timestamp_ms;
  };
  static constexpr size_t kMaxNotedMessages = 2048;
  std::deque<Written> written_;
  int64_t written_bytes_ = 0;
  int64_t next_sample_ms_ = 0;
  int64_t next_drop_log_ms_ = 0;
  int64_t pictures_dropped_logged_ = 0;
  int64_t blocks_dropped_logged_ = 0;
  std::atomic<int64_t> cuts_{0};
  std::atomic<int64_t> step_ups_{0};
  std::atomic<int32_t> video_kbps_{0};
  std::atomic<int32_t> queued_ms_{0};
};

#endif  // ENGINE_OUTPUT_RTMP_PROCESS_THREAD_H_
