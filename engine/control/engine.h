// Copyright the Velmora authors.
// velmora::Engine: the broadcast engine as one object. It owns the output formats, the plug-in
// file names, the source table, and the parts that act on them: the device queries
// (DeviceManager), adding and removing sources (SourceAdders), what is done to a source by name
// (SourceControl), the compositor, the mixer and the overlay settings (Pipeline), and the
// recording and the publish (Outputs). Each part reaches the others through the engine. The
// exports act on the one instance the api layer owns (engine/api/host_call.h); tests make their
// own.
//
// Threads: every method on the host's thread, one call at a time (nothing here is locked; the
// exports check the thread in builds with debug checks). The workers the engine owns run on their
// own threads and share only what their classes lock. Destruction ends the outputs and the
// pipeline (Terminate), then unloads every source.

#ifndef ENGINE_CONTROL_ENGINE_H_
#define ENGINE_CONTROL_ENGINE_H_

#include <cstdint>
#include <vector>

#include "base/thread_checker.h"
#include "engine/control/device_manager.h"
#include "engine/control/outputs.h"
#include "engine/control/pipeline.h"
#include "engine/control/source_adders.h"
#include "engine/control/source_control.h"
#include "engine/control/source_table.h"
#include "engine/sources/plugin_files.h"

namespace velmora {

// The output formats, stored unchecked by their setters; the values are those at load.
struct EngineFormats {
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
  int32_t record_crf = 20;  // x264's constant quality for recordings
  bool adjust_cam_fps = false;
  int32_t adjust_cam_rate = 15;
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- the engine-wide exports of velmora_engine.h; codes as documented there ----

  // Output size (also the encode size) and frame rate. A running recording or publish reads the
  // compositor about to be replaced: both are ended first.
  void SetGlobalVideoFormat(int32_t width, int32_t height, int32_t frame_rate);
  void SetGlobalAudioFormat(int32_t sample_rate, int32_t bits_per_sample, int32_t channels);
  void SetPipVideoFormat(int32_t width, int32_t height);
  void SetFlagAdjustCamFPS(bool adjust, int32_t frame_rate);
  // Copies the status words into the pointers that are not null.
  void GetStatus(int32_t* publishing, int32_t* recording, int32_t* muted);
  // The next composed frame after *timestamp, through the result scratch buffer.
  int32_t GetResultImage(uint32_t* timestamp,
                         int32_t* format,
                         void* buffer,
                         int32_t* size,
                         uint32_t max_age_ms);
  // Ends the outputs and the pipeline, stops every source (keeping them loaded and in their
  // tables) and deletes the device query sources. Harmless when repeated.
  void Terminate();

  // ---- the parts ----
  EngineFormats& formats() { return formats_; }
  CPluginFiles& plugin_files() { return plugin_files_; }
  SourceTable& table() { return table_; }
  DeviceManager& devices() { return devices_; }
  SourceAdders& adders() { return adders_; }
  SourceControl& sources() { return sources_; }
  Pipeline& pipeline() { return pipeline_; }
  Outputs& outputs() { return outputs_; }

  // The thread the exports of this engine are reserved for (base::ThreadChecker).
  base::ThreadChecker& host_thread() { return host_thread_; }

 private:
  EngineFormats formats_;
  CPluginFiles plugin_files_;
  base::ThreadChecker host_thread_;
  // In the order they are made; destroyed the other way round: the outputs and the pipeline go
  // before the sources their workers read.
  SourceTable table_;
  DeviceManager devices_;
  SourceAdders adders_;
  SourceControl sources_;
  Pipeline pipeline_;
  Outputs outputs_;
  std::vector<uint8_t> result_scratch_;  // GetResultImage's; grown, never shrunk
};

}  // namespace velmora

#endif  // ENGINE_CONTROL_ENGINE_H_
