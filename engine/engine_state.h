// Copyright the Velmora authors.
// The one process-wide engine state: output formats, status words, worker pointers, source and
// device tables and scratch buffers. It exists with its defaults as soon as the library is loaded.
//
// Not locked: the exports are called from one host thread at a time. Worker threads never touch
// it; they get plain pointers (compositor layer lists, mixer source list) guarded by their own
// locks. The engine owns every object the pointers and tables point to.

#ifndef ENGINE_ENGINE_STATE_H_
#define ENGINE_ENGINE_STATE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CSource;
class CVideoProcessThread;
class CAudioProcessThread;
class CVideoEncodeThread;
class CAudioEncodeThread;
class CFlvWriteThread;
class CRtmpProcessThread;

struct EngineState {
  // Output formats; stored unchecked by their setters.
  int32_t output_width = 480;
  int32_t output_height = 360;
  int32_t frame_rate = 15;
  int32_t encode_width = 480;
  int32_t encode_height = 360;
  int32_t pip_width = 240;
  int32_t pip_height = 180;
  int32_t sample_rate = 44100;
  int32_t bits_per_sample = 16;
  int32_t channels = 2;
  int32_t keyframe_interval_s = 1;
  int32_t video_bitrate_kbps = 153;
  int32_t audio_bitrate_kbps = 32;
  bool adjust_cam_fps = false;
  int32_t adjust_cam_rate = 15;

  // Status words reported by GetStatus.
  int32_t publishing = 0;
  int32_t recording = 0;
  int32_t muted = 0;

  // Workers, null until created; ended in three passes (Stop all, Join all, delete all).
  CVideoProcessThread* compositor = nullptr;
  CAudioProcessThread* mixer = nullptr;
  CFlvWriteThread* recorder = nullptr;
  CRtmpProcessThread* publisher = nullptr;
  CVideoEncodeThread* publish_video_encoder = nullptr;
  CAudioEncodeThread* publish_audio_encoder = nullptr;
  CVideoEncodeThread* record_video_encoder = nullptr;
  CAudioEncodeThread* record_audio_encoder = nullptr;

  // Device query sources, recreated on every device count query.
  CSource* video_device_query = nullptr;
  CSource* audio_device_query = nullptr;

  // Source tables: exact, case-sensitive UTF-16 keys, iterated in key order.
  std::map<std::u16string, CSource*> video_sources;
  std::map<std::u16string, CSource*> audio_sources;
  // Device tables: id -> friendly name.
  std::map<std::u16string, std::u16string> video_devices;
  std::map<std::u16string, std::u16string> audio_devices;
  std::u16string default_audio_device_id;
  std::u16string default_audio_device_name;

  // Screen sources DeleteScreenSource took out of the video table: still loaded, instance alive,
  // owned here so they stay reachable (the screen plug-in is not unloaded while the engine lives).
  std::vector<CSource*> forgotten_screen_sources;

  // Scratch buffers: allocated on first use, grown, never shrunk.
  std::vector<uint8_t> result_scratch;
  std::vector<uint8_t> source_image_scratch;
  std::vector<uint8_t> audio_scratch;
};

// The engine state of this process.
EngineState& Engine();

#endif  // ENGINE_ENGINE_STATE_H_
