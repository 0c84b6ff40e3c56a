// Copyright the Velmora authors.
// CTavlinSource: the instance behind a Tavlin.so handle, one media file or network stream.
//
// Create opens the media far enough to know what it holds (CMediaGraph::Open, paused), so that
// the source type answers the truth and a missing, broken or undecodable file (or an unreachable
// stream) fails creation; a file stays open, a stream is closed again and reopened by Start.
// Start plays it: pictures go as 24-bit bottom-up BGR into a picture ring (CPictureSource),
// sound as 4096-byte blocks of 16-bit PCM in the sound format into a block queue
// (CPcmBlockStore), both at the media's pace. A watcher thread waits for the end of
// the media or an error: a file then is finished (IsFinished, the stop callback); a network
// stream is reopened after a pause (base::ReconnectPacing: 0.5 s, doubling to 4 s, from the first
// pause again once it played for 5 s) until Stop, and is never finished by itself. A media that
// has delivered no picture (or no sound, of the kinds it holds) 5 s after Start, or that ends
// without having delivered any, says so in the log as a warning: a file cut short opens and plays
// without an error, and would otherwise show nothing without a word.
//
// Playback: times in milliseconds; Pause toggles between paused and playing; Start after the end
// plays again from the beginning; Stop closes the media and the next Start reopens it from the
// beginning; SetVideoFormat and SetAudioFormat take effect at that reopening.
//
// Threads: the host's thread for control (Start, Stop, playback, formats); pulls, IsFinished and
// the volume from any thread; the watcher thread between Start and Stop; the streaming threads
// call the Sink. The stop callback runs on the watcher thread (end of a file) or the host's
// thread (DispatchStopCallback), never under a lock.

#ifndef PLUGINS_MEDIA_TAVLIN_SOURCE_H_
#define PLUGINS_MEDIA_TAVLIN_SOURCE_H_

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/lock.h"
#include "base/reconnect_pacing.h"
#include "base/simple_thread.h"
#include "plugins/common/pcm_block_store.h"
#include "plugins/common/picture_source.h"
#include "plugins/media/block_chunker.h"
#include "plugins/media/media_graph.h"
#include "plugins/media/media_uri.h"
#include "velmora_plugin.h"

namespace media {

// How long opening may take before the stream counts as unreachable, or the file as unreadable.
// A local file opens in milliseconds; the limit matters for a broken one whose demuxer fails
// while the decoder is still setting it up, a failure GStreamer's decoder may not report.
constexpr auto kNetworkOpenLimit = std::chrono::milliseconds(10000);
constexpr auto kFileOpenLimit = std::chrono::milliseconds(3000);

class CTavlinSource : public CMediaGraph::Sink {
 public:
  // Opens |text| (UTF-8 path or address). Null, with the reason in the log, when it cannot.
  static std::unique_ptr<CTavlinSource> Create(const std::string& text);
  ~CTavlinSource() override;

  // VELMORA_SOURCE_VIDEO / VELMORA_SOURCE_AUDIO bits of what the media holds.
  int32_t type() const { return type_; }

  bool Start();
  void Stop();
  bool running() const { return running_.load(); }
  bool finished() const { return finished_.load(); }

  int32_t DurationMs();
  bool Pausable() const { return !location_.network; }
  void TogglePause();
  bool Seekable();
  int32_t TimeMs();
  void SetTimeMs(int32_t time_ms);

  void SetVideoFormat(int32_t width, int32_t height, int32_t rate);
  void SetAudioFormat(int32_t sample_rate, int32_t bits_per_sample, int32_t channels);
  void GetAudioFormat(int32_t* sample_rate, int32_t* bits_per_sample, int32_t* channels) const;
  int32_t volume() const { return volume_.load(); }
  void set_volume(int32_t volume) { volume_.store(volume < 0 ? 0 : volume); }

  void SetStopCallback(VelmoraVideoStopCallback callback) { stop_callback_.store(callback); }
  void DispatchStopCallback();

  picture::CPictureSource& pictures() { return pictures_; }
  CPcmBlockStore& sound() { return sound_; }

  // CMediaGraph::Sink.
  void OnPicture(const uint8_t* data, int stride, int width, int height) override;
  void OnSound(const uint8_t* data, int length) override;

 private:
  class Watcher : public base::SimpleThread {
   public:
    explicit Watcher(CTavlinSource* owner) : owner_(owner) {}
    bool Nap(std::chrono::milliseconds ms) { return SleepUnlessStopped(ms); }

   private:
    void Run() override { owner_->Watch(); }
    CTavlinSource* const owner_;
  };

  explicit CTavlinSource(MediaLocation location);

  // A new graph for the location, opened (paused); null with the reason in |why|.
  std::unique_ptr<CMediaGraph> OpenGraph(std::string* why);
  std::shared_ptr<CMediaGraph> graph();
  void Watch();  // the watcher thread's body
  // Says once per Start, as a warning, that the media has delivered no picture (or no sound, of
  // the kinds it holds) |when|; nothing when it has. Watcher thread.
  void ReportSilence(const std::string& when);
  // Closes the dropped stream and reopens it, pausing between attempts, until it plays again or
  // the watcher is stopped.
  void Reconnect(const std::string& why, base::ReconnectPacing* pacing);

  const MediaLocation location_;
  int32_t type_ = 0;

  base::Lock lock_;
  std::shared_ptr<CMediaGraph> graph_ GUARDED_BY(lock_);

  Watcher watcher_{this};
  std::atomic<bool> cancel_{false};  // cuts an opening short at Stop
  std::atomic<bool> running_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int32_t> width_{0};  // requested picture size, 0 = the media's own
  std::atomic<int32_t> height_{0};
  std::atomic<int32_t> sample_rate_{44100};
  std::atomic<int32_t> channels_{2};
  std::atomic<int32_t> volume_{100};
  std::atomic<VelmoraVideoStopCallback> stop_callback_{nullptr};
  // What has come since Start (written by Start before the watcher runs, then by the watcher).
  uint32_t started_ms_ = 0;
  uint64_t pictures_at_start_ = 0;
  std::atomic<uint64_t> sound_bytes_{0};  // added to by the sound stream's thread
  bool silence_reported_ = false;

  picture::CPictureSource pictures_;
  CPcmBlockStore sound_;
  CBlockChunker chunker_;
  std::vector<uint8_t> flipped_;  // streaming thread of the picture stream only
};

}  // namespace media

#endif  // PLUGINS_MEDIA_TAVLIN_SOURCE_H_
