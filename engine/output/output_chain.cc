// Copyright the Velmora authors.

#include "engine/output/output_chain.h"

#include <new>
#include <utility>

COutputChain::COutputChain(Kind kind, std::unique_ptr<COutputThread> output)
    : kind_(kind), output_(std::move(output)) {}

COutputChain::~COutputChain() {
  Stop();
}

COutputChain::Result COutputChain::CreateEncoders(std::unique_ptr<IFrameReader> video,
                                                  std::unique_ptr<IFrameReader> audio,
                                                  const OutputFormat& format) {
  EndEncoders();
  format_ = format;
  video_.reset(new (std::nothrow) CVideoEncodeThread(
      std::move(video), format.output_width, format.output_height, format.encode_width,
      format.encode_height, format.frame_rate, format.keyframe_interval_s,
      format.video_bitrate_kbps, format.average_bitrate));
  if (!video_)
    return kNoVideoEncoder;
  audio_.reset(new (std::nothrow)
                   CAudioEncodeThread(std::move(audio), format.sample_rate, format.bits_per_sample,
                                      format.channels, format.audio_bitrate_kbps));
  if (!audio_) {
    video_.reset();
    return kNoAudioEncoder;
  }
  return kOk;
}

void COutputChain::Start() {
  if (!output_ || !video_ || !audio_)
    return;
  output_->SetVideoInfo(format_.encode_width, format_.encode_height, format_.frame_rate);
  output_->SetAudioInfo(format_.sample_rate, format_.bits_per_sample, format_.channels,
                        audio_->UsesSbr(), audio_->SecondCapability(), audio_->MaxOutputBytes());
  if (kind_ == Kind::kRecording) {
    video_->AttachRecorder(output_.get());
    audio_->AttachRecorder(output_.get());
  } else {
    video_->AttachPublisher(output_.get());
    audio_->AttachPublisher(output_.get());
  }
  video_->Start();
  audio_->Start();
  output_->Start();
}

void COutputChain::EndEncoders() {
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
  if (kind_ == Kind::kPublishing && output_)
    output_->Stop();
  EndEncoders();
  if (output_) {
    output_->Stop();
    output_->Join();
    output_.reset();
  }
}
