// Copyright the Velmora authors.

#include "engine/output_control.h"

#include <memory>
#include <new>

#include "base/utf16.h"
#include "engine/audio_encode_thread.h"
#include "engine/audio_process_thread.h"
#include "engine/engine_state.h"
#include "engine/flv_write_thread.h"
#include "engine/frame_reader.h"
#include "engine/pipeline_control.h"
#include "engine/rtmp_process_thread.h"
#include "engine/video_encode_thread.h"
#include "engine/video_process_thread.h"
#include "velmora_output.h"

namespace velmora {
namespace {

// Narrow paths, as the engine hands them to the C library, need at most 1023 bytes with their
// terminator.
constexpr size_t kMaxPathBytes = 1023;

// Ends a recording's or a publish's encoders: Stop both, Join both, delete both.
void EndEncoders(CVideoEncodeThread** video, CAudioEncodeThread** audio) {
  // Both encoders are told to stop before either is joined, so they wind down together. Each is
  // deleted only after its Join returns, and either pointer may be null.
  if (*audio)
    (*audio)->Stop();
  if (*video)
    (*video)->Stop();
  if (*audio)
    (*audio)->Join();
  if (*video)
    (*video)->Join();
  delete *audio;
  delete *video;
  *audio = nullptr;
  *video = nullptr;
}

}  // namespace

// This only stores the size. Encoders built later by StartRecord use it, and the width is returned
// as it was given.
int32_t SetVideoEncodeFormat(int32_t width, int32_t height) {
  EngineState& engine = Engine();
  engine.encode_width = width;
  engine.encode_height = height;
  return width;
}

// The rate is in kbps. Low quality gives 420 whatever the type, and a type above 3 gets the same
// 880 as type 1.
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

// Only a running publish encoder takes the new rate now. A recording picks up video_bitrate_kbps
// only when its encoder is built in StartRecord.
int32_t SetVideoBitRateType(bool low, uint32_t type) {
  EngineState& engine = Engine();
  engine.video_bitrate_kbps = VideoBitRateFor(low, type);
  if (engine.publish_video_encoder)
    engine.publish_video_encoder->ChangeBitRate(engine.video_bitrate_kbps);
  return engine.video_bitrate_kbps;
}

int32_t StartRecordUtf16(const char16_t* path) {
  if (!path)
    return VELMORA_RECORD_BAD_PATH;
  std::string narrow;
  // A null path, UTF-16 that does not convert, or a result too long all give
  // VELMORA_RECORD_BAD_PATH. For example, 1022 bytes plus the terminator is 1023 and passes, while
  // 1023 bytes is refused.
  if (!base::UTF16ToUTF8(base::U16View(path), &narrow) || narrow.size() + 1 > kMaxPathBytes)
    return VELMORA_RECORD_BAD_PATH;
  return StartRecord(narrow);
}

int32_t StartRecord(const std::string& path) {
  EngineState& engine = Engine();
  // One recording at a time: a running writer keeps its file.
  if (engine.recorder)
    return VELMORA_RECORD_ALREADY_RUNNING;

  // The compositor and mixer are made on first use and stay after the recording ends.
  CVideoProcessThread* compositor = EnsureCompositor();
  if (!compositor)
    return VELMORA_RECORD_NO_COMPOSITOR;
  CAudioProcessThread* mixer = EnsureMixer();
  if (!mixer)
    return VELMORA_RECORD_NO_MIXER;

  // std::nothrow makes a failed allocation return null instead of throwing.
  engine.recorder = new (std::nothrow) CFlvWriteThread();
  if (!engine.recorder)
    return VELMORA_RECORD_NO_RECORDER;
  // Encoders left by an earlier attempt are replaced: they were made from older formats.
  EndEncoders(&engine.record_video_encoder, &engine.record_audio_encoder);
  // The video encoder reads frames from the compositor and takes the output size to the encode
  // size, at the stored frame rate, key frame interval and bit rate.
  engine.record_video_encoder = new (std::nothrow) CVideoEncodeThread(
      std::make_unique<CWorkerFrameReader<CVideoProcessThread>>(compositor), engine.output_width,
      engine.output_height, engine.encode_width, engine.encode_height, engine.frame_rate,
      engine.keyframe_interval_s, engine.video_bitrate_kbps, /*average_bitrate=*/false);
  // Each failure path deletes the recorder and sets it to null, so engine.recorder never stays set
  // without a recording and a later StartRecord can try again.
  if (!engine.record_video_encoder) {
    delete engine.recorder;
    engine.recorder = nullptr;
    return VELMORA_RECORD_NO_VIDEO_ENCODER;
  }
  engine.record_audio_encoder = new (std::nothrow) CAudioEncodeThread(
      std::make_unique<CWorkerFrameReader<CAudioProcessThread>>(mixer), engine.sample_rate,
      engine.bits_per_sample, engine.channels, engine.audio_bitrate_kbps);
  if (!engine.record_audio_encoder) {
    EndEncoders(&engine.record_video_encoder, &engine.record_audio_encoder);
    delete engine.recorder;
    engine.recorder = nullptr;
    return VELMORA_RECORD_NO_AUDIO_ENCODER;
  }

  CFlvWriteThread* recorder = engine.recorder;
  if (!recorder->OpenFile(path)) {
    // Nothing of the recording stays behind.
    EndEncoders(&engine.record_video_encoder, &engine.record_audio_encoder);
    delete engine.recorder;
    engine.recorder = nullptr;
    return VELMORA_RECORD_FILE_NOT_OPENED;
  }
  CVideoEncodeThread* video = engine.record_video_encoder;
  CAudioEncodeThread* audio = engine.record_audio_encoder;
  // The audio details come from the encoder just built, so this must come after its construction.
  recorder->SetVideoInfo(engine.encode_width, engine.encode_height, engine.frame_rate);
  recorder->SetAudioInfo(engine.sample_rate, engine.bits_per_sample, engine.channels,
                         audio->UsesSbr(), audio->SecondCapability(), audio->MaxOutputBytes());
  // The encoders are attached before any thread starts, so the first coded frames already reach
  // the recorder.
  video->AttachRecorder(recorder);
  audio->AttachRecorder(recorder);
  // Producers start before consumers: compositor and mixer, then the encoders, then the writer.
  compositor->Start();
  mixer->Start();
  video->Start();
  audio->Start();
  recorder->Start();
  engine.recording = 1;
  return VELMORA_RECORD_OK;
}

void StopRecord() {
  EngineState& engine = Engine();
  if (!engine.recorder)
    return;
  // The encoders end first, so no frame reaches the recorder once it has been stopped.
  EndEncoders(&engine.record_video_encoder, &engine.record_audio_encoder);
  engine.recorder->Stop();
  engine.recorder->Join();
  delete engine.recorder;  // closes the file
  engine.recorder = nullptr;
  engine.recording = 0;
}

void StopPublish() {
  EngineState& engine = Engine();
  if (!engine.publisher)
    return;
  // The publisher is stopped first, then each encoder. EndEncoders stops them again and joins them
  // before the publisher is joined and deleted.
  engine.publisher->Stop();
  if (engine.publish_audio_encoder)
    engine.publish_audio_encoder->Stop();
  if (engine.publish_video_encoder)
    engine.publish_video_encoder->Stop();
  EndEncoders(&engine.publish_video_encoder, &engine.publish_audio_encoder);
  engine.publisher->Join();
  delete engine.publisher;
  engine.publisher = nullptr;
  engine.publishing = 0;
}

}  // namespace velmora
