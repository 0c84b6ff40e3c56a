// Copyright the Velmora authors.
// CScreenSource: one instance of the screen plug-in (Plexor.so). Captures a rectangle of the X11
// screen named by DISPLAY through GStreamer's ximagesrc (which uses XShm when the server has it),
// scaled to SetVideoFormat's size (the rectangle's own size when none was given) as 24-bit
// bottom-up pictures, paced to SetVideoFormat's rate (picture::kDefaultFramesPerSecond when
// none): ximagesrc is asked for that rate and the pacing schedule of the capture framework drops
// any picture that comes early.
//
// Create fails (reported) when there is no X display to capture; Start fails (reported) when the
// rectangle is wholly off the screen or the capture pipeline does not play.
//
// Known limit: ximagesrc's X connection keeps Xlib's default I/O error exit, so an X server that
// goes away while a source captures ends the host process. Owning the connection (our own XShm
// grabber with XSetIOErrorExitHandler) would turn that into a stopped source.
//
// Host-thread calls: SetArea, SetVideoFormat, Start, Stop. GStreamer's streaming thread delivers.

#ifndef PLUGINS_SCREEN_SCREEN_SOURCE_H_
#define PLUGINS_SCREEN_SCREEN_SOURCE_H_

#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/capture/camera_pacing.h"
#include "plugins/common/gst_support.h"
#include "plugins/picture/picture_plugin.h"
#include "plugins/picture/problem_report.h"
#include "plugins/screen/screen_area.h"

namespace screen {

class CScreenSource : public picture::PicturePlugin {
 public:
  // Null (reason in |error|) when DISPLAY names no X display that opens, or GStreamer or its
  // ximagesrc element is missing.
  static std::unique_ptr<CScreenSource> Create(std::string* error);
  ~CScreenSource() override;

  // SetScreenCoordinate's values (screen_area.h); used from the next Start.
  void SetArea(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cursor);

  bool Start() override;
  void Stop() override;

  // The rectangle the running capture takes (after clipping).
  ScreenRect captured_area() const { return captured_; }

 private:
  explicit CScreenSource(std::string display) : display_(std::move(display)) {}
  bool BuildAndPlay(std::string* error);
  static GstFlowReturn OnSample(GstElement* sink, gpointer self);
  void TakeSample(GstSample* sample);

  const std::string display_;
  ScreenRect requested_;
  bool show_cursor_ = false;
  ScreenRect captured_;
  gst::ElementPtr pipeline_;
  // Streaming thread only (while the pipeline plays).
  capture::CCameraPacing pacing_;
  std::vector<uint8_t> staging_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t interval_ms_ = 40;
};

}  // namespace screen

#endif  // PLUGINS_SCREEN_SCREEN_SOURCE_H_
