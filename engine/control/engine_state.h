// Copyright the Velmora authors.
// The one process-wide engine state: output formats, status words, worker pointers, source and
// device tables and scratch buffers. It exists with its defaults as soon as the library is loaded.
//
// Not locked: the exports are called from one host thread at a time. Worker threads never touch
// it; they get plain pointers (compositor layer lists, mixer source list) guarded by their own
// locks. The engine owns every object the pointers and tables point to: the workers through
// std::unique_ptr, the loaded sources through the tables (deleted when taken out of them).

#ifndef ENGINE_CONTROL_ENGINE_STATE_H_
#define ENGINE_CONTROL_ENGINE_STATE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CSource;
class CVideoProcessThread;
class CAudioProcessThread;
class COutputChain;

struct EngineState {
  EngineState();
  ~EngineState();
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;
  // Tests put the state back to its values at load by assigning a fresh one.
  EngineState& operator=(EngineState&&);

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
  std::unique_ptr<CVideoProcessThread> compositor;
  std::unique_ptr<CAudioProcessThread> mixer;
  // Each output with its own pair of encoders. The publishing chain may hold only its publisher
  // (a callback registration creates it before StartPublish).
  std::unique_ptr<COutputChain> recording_chain;
  std::unique_ptr<COutputChain> publishing_chain;
  // Publish URLs (UTF-8) set by SetRtmpPublishUrl, copied into the next publisher StartPublish
  // starts.
  std::vector<std::string> publish_urls;

  // Overlay switches and the subtitle text (at most 256 units), process-wide: handed to each
  // compositor this state creates and to the running one.
  bool logo_visible = true;
  bool subtitle_visible = false;
  bool lyric_visible = false;
  std::u16string subtitle_text;

  // Shifts the timestamps of mixed blocks (AdjustAudioTimestamp), in milliseconds; handed to each
  // mixer this state creates and to the running one.
  int32_t audio_timestamp_adjustment_ms = 0;

  // Device query sources, recreated on every device count query.
  std::unique_ptr<CSource> video_device_query;
  std::unique_ptr<CSource> audio_device_query;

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

#endif  // ENGINE_CONTROL_ENGINE_STATE_H_
