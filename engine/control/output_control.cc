// Copyright the Velmora authors.

#include "engine/control/output_control.h"

#include <memory>
#include <new>

#include "base/utf16.h"
#include "engine/compose/video_process_thread.h"
#include "engine/control/engine_state.h"
#include "engine/control/pipeline_control.h"
#include "engine/encode/audio_encode_thread.h"
#include "engine/encode/video_encode_thread.h"
#include "engine/mix/audio_process_thread.h"
#include "engine/output/flv_write_thread.h"
#include "engine/output/output_chain.h"
#include "engine/output/rtmp_process_thread.h"
#include "velmora_output.h"

namespace velmora {
namespace {

// Narrow paths and URLs, as the engine hands them to the C libraries, need at most 1023 bytes
// with their terminator.
constexpr size_t kMaxPathBytes = 1023;

// The publishing chain's output is always the publisher.
CRtmpProcessThread* Publisher() {
  EngineState& engine = Engine();
  if (!engine.publishing_chain)
    return nullptr;
  // The cast holds because, in this file, the publishing chain is only built by EnsurePublisher
  // around a CRtmpProcessThread.
  return static_cast<CRtmpProcessThread*>(engine.publishing_chain->output());
}

}  // namespace

// The values are copied when an output's encoders are created. Later format changes reach a
// running output only where a setter passes them on, as SetVideoBitRateType does for the
// publishing encoder.
OutputFormat CurrentOutputFormat(bool average_bitrate) {
  const EngineState& engine = Engine();
  OutputFormat format;
  format.output_width = engine.output_width;
  format.output_height = engine.output_height;
  format.encode_width = engine.encode_width;
  format.encode_height = engine.encode_height;
  format.frame_rate = engine.frame_rate;
  format.keyframe_interval_s = engine.keyframe_interval_s;
  format.video_bitrate_kbps = engine.video_bitrate_kbps;
  format.average_bitrate = average_bitrate;
  format.sample_rate = engine.sample_rate;
  format.bits_per_sample = engine.bits_per_sample;
  format.channels = engine.channels;
  format.audio_bitrate_kbps = engine.audio_bitrate_kbps;
  return format;
}

// Dereferences both workers without a check. StartRecord and StartPublish call EnsureCompositor
// and EnsureMixer first and return before this when either is null.
COutputChain::Result CreatePipelineEncoders(COutputChain* chain, bool average_bitrate) {
  EngineState& engine = Engine();
  return chain->CreateEncoders(&engine.compositor->ring(), &engine.mixer->ring(),
                               CurrentOutputFormat(average_bitrate));
}

int32_t SetVideoEncodeFormat(int32_t width, int32_t height) {
  EngineState& engine = Engine();
  engine.encode_width = width;
  engine.encode_height = height;
  return width;
}

// |low| overrides |type|. Any type above 3 falls back to 880, the same rate as type 1. Example:
// (false, 7) gives 880 and (true, 3) gives 420.
int32_t VideoBitRateFor(bool low, uint32_t type) {
  if (low)
    return 420;
  switch (type) {
    case 0:
      return 640;
    case 1:
      return 880;
    case 2:
      return 1200;
    case 3:
      return 1500;
    default:
      return 880;
  }
}

int32_t SetVideoBitRateType(bool low, uint32_t type) {
  EngineState& engine = Engine();
  engine.video_bitrate_kbps = VideoBitRateFor(low, type);
  // Only the publishing encoder is retuned. A running recording keeps the rate it was created
  // with; the stored value reaches later encoders through CurrentOutputFormat.
  if (engine.publishing_chain && engine.publishing_chain->video_encoder())
    engine.publishing_chain->video_encoder()->ChangeBitRate(engine.video_bitrate_kbps);
  return engine.video_bitrate_kbps;
}

int32_t StartRecordUtf16(const char16_t* path) {
  if (!path)
    return VELMORA_RECORD_BAD_PATH;
  std::string narrow;
  // The terminator counts toward the limit: a 1022-byte UTF-8 path passes, while a 1023-byte one
  // is refused.
  if (!base::UTF16ToUTF8(base::U16View(path), &narrow) || narrow.size() + 1 > kMaxPathBytes)
    return VELMORA_RECORD_BAD_PATH;
  return StartRecord(narrow);
}

int32_t StartRecord(const std::string& path) {
  EngineState& engine = Engine();
  // One recording at a time: a running writer keeps its file.
  if (engine.recording_chain)
    return VELMORA_RECORD_ALREADY_RUNNING;

  CVideoProcessThread* compositor = EnsureCompositor();
  if (!compositor)
    return VELMORA_RECORD_NO_COMPOSITOR;
  CAudioProcessThread* mixer = EnsureMixer();
  if (!mixer)
    return VELMORA_RECORD_NO_MIXER;

  std::unique_ptr<CFlvWriteThread> recorder(new (std::nothrow) CFlvWriteThread());
  if (!recorder)
    return VELMORA_RECORD_NO_RECORDER;
  // Kept because |recorder| is moved into the chain on the next line, while the file still has to
  // be opened through it.
  CFlvWriteThread* writer = recorder.get();
  auto chain = std::make_unique<COutputChain>(COutputChain::Kind::kRecording, std::move(recorder));
  switch (CreatePipelineEncoders(chain.get(), /*average_bitrate=*/false)) {
    case COutputChain::kOk:
      break;
    case COutputChain::kNoVideoEncoder:
      return VELMORA_RECORD_NO_VIDEO_ENCODER;
    case COutputChain::kNoAudioEncoder:
      return VELMORA_RECORD_NO_AUDIO_ENCODER;
  }
  // Nothing of the recording stays behind when the file does not open: the chain goes with it.
  if (!writer->OpenFile(path))
    return VELMORA_RECORD_FILE_NOT_OPENED;

  // The compositor and mixer start before the chain, so the chain's encoders begin with running
  // producers. The chain is stored, and the flag set, only once all steps have succeeded.
  compositor->Start();
  mixer->Start();
  chain->Start();
  engine.recording_chain = std::move(chain);
  engine.recording = 1;
  return VELMORA_RECORD_OK;
}

void StopRecord() {
  EngineState& engine = Engine();
  if (!engine.recording_chain)
    return;
  // Stop comes before reset so the chain's threads have ended before the chain is destroyed.
  engine.recording_chain->Stop();  // closes the file
  engine.recording_chain.reset();
  engine.recording = 0;
}

void StopPublish() {
  EngineState& engine = Engine();
  if (!engine.publishing_chain)
    return;
  engine.publishing_chain->Stop();  // deletes the publisher and its callbacks
  engine.publishing_chain.reset();
  // The publish URLs and the mute status stay in the engine state for the next StartPublish.
  engine.publishing = 0;
}

bool SetRtmpPublishUrl(const char16_t* first, const char16_t* second, const char16_t* third) {
  std::vector<std::string>& urls = Engine().publish_urls;
  // Clearing first means three null arguments leave an empty list, with which StartPublish returns
  // OK without starting anything.
  urls.clear();
  for (const char16_t* url : {first, second, third}) {
    if (!url)
      continue;
    std::string narrow;
    if (!base::UTF16ToUTF8(base::U16View(url), &narrow) || narrow.size() + 1 > kMaxPathBytes)
      continue;
    urls.push_back(std::move(narrow));
  }
  return true;
}

CRtmpProcessThread* EnsurePublisher() {
  EngineState& engine = Engine();
  // A chain created here has a publisher but no encoders. StartPublish uses the missing video
  // encoder to tell this armed chain from a started one.
  if (!engine.publishing_chain) {
    std::unique_ptr<CRtmpProcessThread> publisher(new (std::nothrow) CRtmpProcessThread());
    if (!publisher)
      return nullptr;
    engine.publishing_chain =
        std::make_unique<COutputChain>(COutputChain::Kind::kPublishing, std::move(publisher));
  }
  return Publisher();
}

int32_t StartPublish() {
  EngineState& engine = Engine();
  // A publish that runs (or whose thread found no URL and ended) goes on untouched until
  // StopPublish.
  if (engine.publishing_chain && engine.publishing_chain->video_encoder())
    return VELMORA_PUBLISH_OK;

  CVideoProcessThread* compositor = EnsureCompositor();
  if (!compositor)
    return VELMORA_PUBLISH_NO_COMPOSITOR;
  CAudioProcessThread* mixer = EnsureMixer();
  if (!mixer)
    return VELMORA_PUBLISH_NO_MIXER;
  CRtmpProcessThread* publisher = EnsurePublisher();
  if (!publisher)
    return VELMORA_PUBLISH_NO_PUBLISHER;
  // Nothing to publish to: nothing starts, the status stays 0.
  if (engine.publish_urls.empty())
    return VELMORA_PUBLISH_OK;
  switch (CreatePipelineEncoders(engine.publishing_chain.get(), /*average_bitrate=*/true)) {
    case COutputChain::kOk:
      break;
    case COutputChain::kNoVideoEncoder:
      return VELMORA_PUBLISH_NO_VIDEO_ENCODER;
    case COutputChain::kNoAudioEncoder:
      return VELMORA_PUBLISH_NO_AUDIO_ENCODER;
  }
  publisher->SetUrls(engine.publish_urls);
  // Applies a mute set before the publish started.
  publisher->SetMute(engine.muted != 0);
  compositor->Start();
  mixer->Start();
  engine.publishing_chain->Start();
  engine.publishing = 1;
  return VELMORA_PUBLISH_OK;
}

void SetRtmpMute(bool mute) {
  // The status is stored even with no publisher, so StartPublish can hand it on later.
  Engine().muted = mute ? 1 : 0;
  if (CRtmpProcessThread* publisher = Publisher())
    publisher->SetMute(mute);
}

void RegisterUrlChangeCallback(CRtmpProcessThread::UrlChangeCallback callback) {
  if (!callback)
    return;
  // The publisher is created when there is none, so a callback registered before StartPublish is
  // the one the started publisher uses. StopPublish deletes it, so a new registration is needed
  // after a stop.
  if (CRtmpProcessThread* publisher = EnsurePublisher())
    publisher->SetUrlChangeCallback(callback);
}

void RegisterSignalCallback(CRtmpProcessThread::SignalCallback callback) {
  if (!callback)
    return;
  if (CRtmpProcessThread* publisher = EnsurePublisher())
    publisher->SetSignalCallback(callback);
}

void RegisterOpenUrlCallback(CRtmpProcessThread::OpenUrlCallback callback) {
  if (!callback)
    return;
  if (CRtmpProcessThread* publisher = EnsurePublisher())
    publisher->SetOpenUrlCallback(callback);
}

}  // namespace velmora
