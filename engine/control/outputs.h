// Copyright the Velmora authors.
// velmora::Outputs: the engine's two outputs, the recording and the publish, each an output chain
// (the output and its pair of encoders, output_chain.h) with an explicit state, and what the
// encoding, recording and publishing exports of velmora_output.h do with them (codes as documented
// there and in result_codes.h). It also keeps the publish URLs, the mute status and the encode
// settings for outputs made later.
//
// States of each output:
//   kIdle     nothing exists;
//   kArmed    the publisher exists but does not run (a callback registration made it, or
//             StartPublish found no URL to publish to); the recording is never armed;
//   kRunning  started: its encoders and its output run;
//   kEnded    started, and its output thread has ended by itself (the recording's file could not
//             be written, the publisher reached none of its URLs); it stays so until stopped.
// StopRecord / StopPublish (and Terminate) bring an output back to kIdle.
//
// Owns both chains. Host thread only.

#ifndef ENGINE_CONTROL_OUTPUTS_H_
#define ENGINE_CONTROL_OUTPUTS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/output/flv_write_thread.h"
#include "engine/output/output_chain.h"
#include "engine/output/rtmp_process_thread.h"

namespace velmora {

class Engine;

enum class OutputState { kIdle, kArmed, kRunning, kEnded };

class Outputs {
 public:
  explicit Outputs(Engine& engine);
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // ---- encoding ----
  // Stores the encode size; returns |width|.
  int32_t SetVideoEncodeFormat(int32_t width, int32_t height);
  // The bit rate SetVideoBitRateType chooses for (|low|, |type|), in kbit/s.
  static int32_t VideoBitRateFor(bool low, uint32_t type);
  // Stores the chosen rate and hands it to a running publishing encoder. Returns the rate.
  int32_t SetVideoBitRateType(bool low, uint32_t type);
  // The setters of any rate, the recording's quality and the CA bundle: a setting code
  // (result_codes.h); a refused value changes nothing.
  int32_t SetVideoBitRateKbps(uint32_t kbps);
  int32_t SetAudioBitRateKbps(uint32_t kbps);
  int32_t SetRecordQuality(int32_t crf);
  int32_t SetTlsCaFile(const char16_t* path);
  // The CA bundle rtmps connections check against; empty: the system's store.
  const std::string& tls_ca_file() const { return tls_ca_file_; }

  // ---- recording ----
  // From the export's UTF-16 path: the bad-path code for null, an unpaired surrogate, or a
  // converted path that needs more than 1023 bytes with its terminator.
  int32_t StartRecord(const char16_t* path);
  // |recorder| records to |path| (UTF-8): the export's path with a plain CFlvWriteThread, or a
  // recorder of a benchmark's that notes what it writes.
  int32_t StartRecordWith(const std::string& path, std::unique_ptr<CFlvWriteThread> recorder);
  void StopRecord();
  // The errno of the running recording's failed write; 0 when none failed.
  int32_t RecordError() const;

  // ---- publishing ----
  // The publish URLs for the next StartPublish: the non-null arguments in order, as UTF-8; one
  // that does not convert or needs more than 1023 bytes with its terminator is left out.
  bool SetRtmpPublishUrl(const char16_t* first, const char16_t* second, const char16_t* third);
  int32_t StartPublish();
  // Ends the publish and deletes the publisher with its callbacks.
  void StopPublish();
  void SetRtmpMute(bool mute);
  // Adaptive bit rate for the publishes started from now on (on at first).
  void SetAdaptiveBitRate(bool adaptive) { adaptive_bitrate_ = adaptive; }
  // Callback registration: null is ignored; otherwise the publisher is made (armed) when there is
  // none and the callback stored on it.
  void RegUrlChangeFunc(CRtmpProcessThread::UrlChangeCallback callback);
  void RegSignalFunc(CRtmpProcessThread::SignalCallback callback);
  void OpenUrlFunc(CRtmpProcessThread::OpenUrlCallback callback);
  // The publisher StartPublish uses from now on while none exists (a benchmark's, that notes what
  // it sends); false when one exists already.
  bool UsePublisher(std::unique_ptr<CRtmpProcessThread> publisher);

  // ---- state, for the engine and tests ----
  OutputState recording_state() const;
  OutputState publishing_state() const;
  bool muted() const { return muted_; }
  bool adaptive_bitrate() const { return adaptive_bitrate_; }
  COutputChain* recording() const { return recording_.get(); }
  COutputChain* publishing() const { return publishing_.get(); }
  CRtmpProcessThread* publisher() const;

 private:
  // The output format of the engine, for a new output's encoders: ABR when |average_bitrate|
  // (publishing), CRF otherwise (recording).
  OutputFormat CurrentFormat(bool average_bitrate) const;
  // |chain|'s encoders over the engine's compositor and mixer (which must exist).
  COutputChain::Result CreateEncoders(COutputChain* chain, bool average_bitrate);
  // The publisher, made (armed) when there is none; null only when making it failed.
  CRtmpProcessThread* EnsurePublisher();
  // Stores |kbps| as the video bit rate and hands it to a running publishing encoder.
  void ApplyVideoBitRate(int32_t kbps);
  // True when every URL of the list is well formed; otherwise logs which is not and why.
  bool PublishUrlsWellFormed() const;

  Engine& engine_;
  std::unique_ptr<COutputChain> recording_;
  std::unique_ptr<COutputChain> publishing_;
  bool publish_started_ = false;  // the publishing chain's encoders were started
  std::vector<std::string> publish_urls_;
  std::string tls_ca_file_;  // UTF-8; empty: the system's store
  bool muted_ = false;
  bool adaptive_bitrate_ = true;
};

}  // namespace velmora

#endif  // ENGINE_CONTROL_OUTPUTS_H_
