// Copyright the Velmora authors.
// COutputChain: one output (the recorder or the publisher) together with the pair of encoders that
// feed it. It owns all three, creates the encoders over the rings it is given (the compositor's
// and the mixer's) with the output as their sink, describes the stream to the output, starts them,
// wires the video encoder to the output as its IVideoEncoderControl (key frames, adapted rates),
// and ends them in three passes (Stop each, Join each, delete each) in the order the output's kind
// needs:
//   recording:  Stop audio encoder, Stop video encoder, Join both, delete both; then Stop, Join
//               and delete the recorder (which closes the file);
//   publishing: Stop audio encoder, Stop video encoder, Join both, delete both (they hand what
//               they hold back to the publisher, which keeps sending meanwhile); then the
//               publisher sends what is queued and ends (StopAfterDrain), given what is left of
//               kPublishDrainMs from the start of Stop (at least kMinPublisherDrainMs) before
//               Stop breaks its link; Join and delete it. A publisher whose link is down is
//               stopped before its encoders instead: nothing it would be given can be sent, and
//               a stopped output takes and drops what the encoders still push.
// StartRecord, StartPublish, the tests and the benchmarks all start outputs through this class.
//
// Used on one thread (the host's); the threads it owns run on their own.

#ifndef ENGINE_OUTPUT_OUTPUT_CHAIN_H_
#define ENGINE_OUTPUT_OUTPUT_CHAIN_H_

#include <cstdint>
#include <memory>

#include "base/frame_ring.h"
#include "engine/encode/audio_encode_thread.h"
#include "engine/encode/video_encode_thread.h"
#include "engine/output/output_thread.h"

// What an output is made from: its encoders' formats. Only formats that both encoders can open and
// the FLV tags can describe are accepted (see COutputChain::CheckFormat). video.average_bitrate:
// ABR at video.bitrate_kbps (publishing); otherwise CRF at video.crf (recording).
struct OutputFormat {
  VideoEncodeFormat video;
  AudioEncodeFormat audio;
};

class COutputChain {
 public:
  enum class Kind { kRecording, kPublishing };
  // How long ending a publishing chain may take to get what was composed to the server.
  static constexpr int kPublishDrainMs = 1000;
  static constexpr int kMinPublisherDrainMs = 100;
  enum Result : int32_t {
    kOk = 0,
    kNoVideoEncoder = 1,
    kNoAudioEncoder = 2,
  };

  COutputChain(Kind kind, std::unique_ptr<COutputThread> output);
  ~COutputChain();  // Stop()

  // The accepted formats: frame rate 1 to 240; output size positive, at most 8192 x 8192; encode
  // size even (x264's 4:2:0 input), at least 16 x 16, at most 8192 x 8192 (odd sizes are refused,
  // not rounded); sample rate one of the AAC rates 8000, 11025, 12000, 16000, 22050, 24000, 32000,
  // 44100, 48000, 64000, 88200 or 96000; 16 bits per sample; 1 or 2 channels; bit rates positive.
  // Returns the encoder that could not be made from it, or kOk.
  static Result CheckFormat(const OutputFormat& format);

  // Checks |format|, then creates the video encoder over |pictures| and the audio encoder over
  // |blocks| (rings that outlive the chain; |max_age_ms| 0 takes items of any age) and opens both
  // (x264 and AAC), replacing encoders an earlier call made. On failure neither encoder is kept
  // and nothing runs.
  Result CreateEncoders(CFrameRing* pictures,
                        CFrameRing* blocks,
                        const OutputFormat& format,
                        uint32_t max_age_ms = CEncoderLoop::kMaxItemAgeMs);

  // Describes the stream to the output (SetVideoInfo, SetAudioInfo with the audio encoder's
  // answers, SetStreamRate with both bit rates when the video has one), then starts the video
  // encoder, the audio encoder and the output. CreateEncoders must have succeeded.
  void Start();

  // Ends the encoders and the output in the order of the chain's kind; safe to call twice.
  void Stop();

  Kind kind() const { return kind_; }
  COutputThread* output() const { return output_.get(); }
  CVideoEncodeThread* video_encoder() const { return video_.get(); }
  CAudioEncodeThread* audio_encoder() const { return audio_.get(); }

 private:
  void EndEncoders();

  const Kind kind_;
  OutputFormat format_;
  std::unique_ptr<COutputThread> output_;
  std::unique_ptr<CVideoEncodeThread> video_;
  std::unique_ptr<CAudioEncodeThread> audio_;
};

#endif  // ENGINE_OUTPUT_OUTPUT_CHAIN_H_
