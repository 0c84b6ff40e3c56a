// Copyright the Velmora authors.

#include "engine/output/output_chain.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>
#include <vector>

COutputChain::COutputChain(Kind kind, std::unique_ptr<COutputThread> output)
    : kind_(kind), output_(std::move(output)) {}

COutputChain::~COutputChain() {
  Stop();
}

COutputChain::Result COutputChain::CheckFormat(const OutputFormat& format) {
  constexpr int32_t kMaxSide = 8192;
  constexpr int32_t kMinEncodeSide = 16;
  auto side_ok = [](int32_t side, int32_t min) { return side >= min && side <= kMaxSide; };
  // Any video field out of range refuses with kNoVideoEncoder before audio is checked. Encode
  // sides must be even and at least 16, so 1280x721 is refused.
  if (format.video.frame_rate < 1 || format.video.frame_rate > 240 ||
      !side_ok(format.video.output_width, 1) || !side_ok(format.video.output_height, 1) ||
      !side_ok(format.video.encode_width, kMinEncodeSide) ||
      !side_ok(format.video.encode_height, kMinEncodeSide) || format.video.encode_width % 2 != 0 ||
      format.video.encode_height % 2 != 0 || format.video.keyframe_interval_s < 0 ||
      (format.video.average_bitrate && format.video.bitrate_kbps <= 0))
    return kNoVideoEncoder;
  static constexpr int32_t kAacRates[] = {8000,  11025, 12000, 16000, 22050, 24000,
                                          32000, 44100, 48000, 64000, 88200, 96000};
  bool rate_ok = false;
  // These are the twelve rates of the AAC sampling frequency table; any other sample rate is
  // refused.
  for (int32_t rate : kAacRates)
    rate_ok = rate_ok || rate == format.audio.sample_rate;
  if (!rate_ok || format.audio.bits_per_sample != 16 || format.audio.channels < 1 ||
      format.audio.channels > 2 || format.audio.bitrate_kbps <= 0)
    return kNoAudioEncoder;
  return kOk;
}

COutputChain::Result COutputChain::CreateEncoders(CFrameRing* pictures,
                                                  CFrameRing* blocks,
                                                  const OutputFormat& format,
                                                  uint32_t max_age_ms) {
  // Encoders from an earlier call are ended first, so a failed call leaves none.
  EndEncoders();
  if (Result refused = CheckFormat(format); refused != kOk)
    return refused;
  format_ = format;
  const std::vector<IPacketSink*> sinks = {output_.get()};
  video_.reset(new (std::nothrow) CVideoEncodeThread(pictures, sinks, format.video, max_age_ms));
  // A failed allocation (nothrow gives null) and a failed open both end with no video encoder.
  if (!video_ || !video_->OpenEncoder()) {
    video_.reset();
    return kNoVideoEncoder;
  }
  audio_.reset(new (std::nothrow) CAudioEncodeThread(blocks, sinks, format.audio,
                                                     kAacPlusLibraryName, max_age_ms));
  if (!audio_ || !audio_->is_open()) {
    audio_.reset();
    // The video encoder is dropped together with the audio one, so the chain holds both encoders
    // or neither.
    video_.reset();
    return kNoAudioEncoder;
  }
  return kOk;
}

void COutputChain::Start() {
  // Nothing starts without both encoders, so CreateEncoders must have returned kOk.
  if (!output_ || !video_ || !audio_)
    return;
  // The output gets the sizes and audio details before any thread starts, so its headers describe
  // the encoders' format.
  output_->SetVideoInfo(format_.video.encode_width, format_.video.encode_height,
                        format_.video.frame_rate);
  output_->SetAudioInfo(format_.audio.sample_rate, format_.audio.bits_per_sample,
                        format_.audio.channels, audio_->UsesSbr(), audio_->SecondCapability());
  // This is 0 when the video has no average bitrate; otherwise the video and audio rates are
  // summed, for example 2500 + 128 = 2628 kbps.
  output_->SetStreamRate(
      format_.video.average_bitrate ? format_.video.bitrate_kbps + format_.audio.bitrate_kbps : 0);
  output_->SetVideoEncoderControl(video_.get(), format_.audio.bitrate_kbps);
  // The encoders start before the output that takes their packets.
  video_->Start();
  audio_->Start();
  output_->Start();
}

void COutputChain::EndEncoders() {
  // The output steers the video encoder only while it exists.
  if (output_)
    output_->SetVideoEncoderControl(nullptr, 0);
  // Both encoders are asked to stop before either is joined, so they wind down together.
  if (audio_)
    audio_->Stop();
  if (video_)
    video_->Stop();
  if (audio_)
    audio_->Join();
  if (video_)
    video_->Join();
  audio_.reset();
  video_.reset();
}

void COutputChain::Stop() {
  const auto start = std::chrono::steady_clock::now();
  // A publisher without a link (between connections, or given up) sends nothing that is still
  // encoded: it is stopped first, so that it takes and drops what its encoders hand over as they
  // end, and a wait for the next round of attempts ends at once.
  if (kind_ == Kind::kPublishing && output_ && !output_->HasLink())
    output_->Stop();
  EndEncoders();
  if (kind_ == Kind::kPublishing && output_) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // The drain gets whatever is left of kPublishDrainMs after the encoders ended, but never less
    // than kMinPublisherDrainMs.
    const auto left = std::max(std::chrono::milliseconds(kPublishDrainMs) - spent,
                               std::chrono::milliseconds(kMinPublisherDrainMs));
    output_->StopAfterDrain();
    output_->WaitForRunToEnd(left);
  }
  if (output_) {
    // Every output, publisher or recorder, is stopped and joined here. With output_ reset, a later
    // Stop, such as the destructor's, finds nothing left to end.
    output_->Stop();
    output_->Join();
    output_.reset();
  }
}
