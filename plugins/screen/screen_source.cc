// Copyright the Velmora authors.

#include "plugins/screen/screen_source.h"

#include <X11/Xlib.h>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cstdlib>

#include "base/tick_count.h"
#include "plugins/picture/bitmap.h"

namespace screen {

namespace {

// The size of the default screen of |display|; false when the display does not open.
bool ScreenSize(const std::string& display, int32_t* width, int32_t* height) {
  // A short-lived connection of its own, closed before returning; only the default screen's size
  // is read.
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr)
    return false;
  const int screen = DefaultScreen(connection);
  *width = DisplayWidth(connection, screen);
  *height = DisplayHeight(connection, screen);
  XCloseDisplay(connection);
  return true;
}

// Time allowed for the pipeline to reach PLAYING (ximagesrc opens the display then).
constexpr GstClockTime kStartTimeout = 5 * GST_SECOND;

}  // namespace

// Checks, in this order, that DISPLAY is set, that it opens, that GStreamer initialises and that
// ximagesrc is installed, so the caller gets the first reason that applies. The factory serves
// only as a presence check and is released at once.
std::unique_ptr<CScreenSource> CScreenSource::Create(std::string* error) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') {
    *error = "no X display to capture (DISPLAY is not set)";
    return nullptr;
  }
  int32_t width = 0, height = 0;
  if (!ScreenSize(display, &width, &height)) {
    *error = std::string("the X display \"") + display + "\" does not open";
    return nullptr;
  }
  if (!gst::EnsureGstInitialized()) {
    *error = "GStreamer cannot be initialised";
    return nullptr;
  }
  GstElementFactory* factory = gst_element_factory_find("ximagesrc");
  if (factory == nullptr) {
    *error = "GStreamer's ximagesrc element is not installed";
    return nullptr;
  }
  gst_object_unref(factory);
  return std::unique_ptr<CScreenSource>(new CScreenSource(display));
}

// Stopping first means the sink callback, which uses |this|, has finished before the members go
// away.
CScreenSource::~CScreenSource() {
  Stop();
}

// Only stored; BuildAndPlay reads them at the next Start, so a running capture keeps its
// rectangle. Only exactly 1 shows the pointer.
void CScreenSource::SetArea(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cursor) {
  requested_ = {x, y, width, height};
  show_cursor_ = cursor == 1;
}

// Start while running changes nothing. On failure Stop drops any half-built pipeline and clears
// the running flag.
bool CScreenSource::Start() {
  if (pictures_.running())
    return true;
  std::string error;
  if (!BuildAndPlay(&error)) {
    picture::ReportProblem("Plexor", error);
    Stop();
    return false;
  }
  pictures_.set_running(true);
  return true;
}

void CScreenSource::Stop() {
  if (pipeline_ != nullptr) {
    // Returns once the streaming thread has left the sink's callback.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    pipeline_.reset();
  }
  pictures_.set_running(false);
}

bool CScreenSource::BuildAndPlay(std::string* error) {
  int32_t screen_width = 0, screen_height = 0;
  // Read anew at each Start, so the rectangle is clipped against the screen's present size.
  if (!ScreenSize(display_, &screen_width, &screen_height)) {
    *error = "the X display \"" + display_ + "\" does not open";
    return false;
  }
  if (!ClipToScreen(requested_, screen_width, screen_height, &captured_)) {
    *error = "the capture rectangle lies wholly off the " + std::to_string(screen_width) + "x" +
             std::to_string(screen_height) + " screen";
    return false;
  }
  // A size requested through |pictures_| wins; otherwise the clipped rectangle's own, e.g. 0, 0,
  // 0, 0 on a 1920 x 1080 screen gives 1920 x 1080.
  width_ = pictures_.requested_width() > 0 ? pictures_.requested_width() : captured_.width;
  height_ = pictures_.requested_height() > 0 ? pictures_.requested_height() : captured_.height;
  interval_ms_ = pictures_.frame_interval_ms();
  // Fresh pacing, so nothing of a previous run carries into this one.
  pacing_ = capture::CCameraPacing();
  staging_.assign(
      static_cast<size_t>(picture::PaddedStride(width_, 24)) * static_cast<size_t>(height_), 0);

  pipeline_ = gst::AdoptElement(gst_pipeline_new("screen"));
  gst::ElementPtr source = gst::MakeElement("ximagesrc", "grab");
  gst::ElementPtr convert = gst::MakeElement("videoconvert", nullptr);
  gst::ElementPtr scale = gst::MakeElement("videoscale", nullptr);
  gst::ElementPtr filter = gst::MakeElement("capsfilter", nullptr);
  gst::ElementPtr sink = gst::MakeElement("appsink", "pictures");
  // Returning here leaves the partly built pipeline to Start's Stop; the local element pointers
  // release theirs.
  if (pipeline_ == nullptr || !source || !convert || !scale || !filter || !sink) {
    *error = "a GStreamer element of the capture pipeline is missing";
    return false;
  }
  // ximagesrc's end coordinates are inclusive.
  g_object_set(source.get(), "display-name", display_.c_str(), "startx",
               static_cast<guint>(captured_.x), "starty", static_cast<guint>(captured_.y), "endx",
               static_cast<guint>(captured_.x + captured_.width - 1), "endy",
               static_cast<guint>(captured_.y + captured_.height - 1), "show-pointer",
               show_cursor_ ? TRUE : FALSE, "use-damage", FALSE, nullptr);
  // Exactly the requested size, without borders that would keep the rectangle's aspect.
  g_object_set(scale.get(), "add-borders", FALSE, nullptr);
  // The caps after videoscale force BGR at the output size, with square pixels and the requested
  // rate, matching the layout that TakeSample copies into |staging_|.
  gst::CapsPtr caps(gst_caps_new_simple(
      "video/x-raw", "format", G_TYPE_STRING, "BGR", "width", G_TYPE_INT, width_, "height",
      G_TYPE_INT, height_, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "framerate",
      GST_TYPE_FRACTION, pictures_.frames_per_second(), 1, nullptr));
  g_object_set(filter.get(), "caps", caps.get(), nullptr);
  // No clock sync; at most two samples wait and older ones are dropped when the callback falls
  // behind, so no backlog builds up.
  g_object_set(sink.get(), "emit-signals", TRUE, "sync", FALSE, "max-buffers", 2u, "drop", TRUE,
               nullptr);
  // |this| is passed as a raw pointer, so the pipeline must reach NULL before the object dies, as
  // the destructor ensures.
  g_signal_connect(sink.get(), "new-sample", G_CALLBACK(&CScreenSource::OnSample), this);

  GstBin* bin = GST_BIN(pipeline_.get());
  // The extra reference is the bin's, so the local element pointers can drop theirs when this
  // method ends while the bin keeps the elements.
  for (GstElement* element : {source.get(), convert.get(), scale.get(), filter.get(), sink.get()})
    gst_bin_add(bin, GST_ELEMENT(gst_object_ref(element)));
  if (!gst_element_link_many(source.get(), convert.get(), scale.get(), filter.get(), sink.get(),
                             nullptr)) {
    *error = "the capture pipeline does not link";
    return false;
  }
  // set_state may answer ASYNC; get_state then waits up to kStartTimeout. A timeout answers ASYNC,
  // not FAILURE, so it does not fail the start here.
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
      gst_element_get_state(pipeline_.get(), nullptr, nullptr, kStartTimeout) ==
          GST_STATE_CHANGE_FAILURE) {
    *error = "the screen capture pipeline does not play on \"" + display_ + "\"";
    return false;
  }
  return true;
}

// Runs on the streaming thread; it answers OK even when no sample could be pulled, so the pipeline
// keeps running.
GstFlowReturn CScreenSource::OnSample(GstElement* sink, gpointer self) {
  GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
  if (sample != nullptr) {
    static_cast<CScreenSource*>(self)->TakeSample(sample);
    gst_sample_unref(sample);
  }
  return GST_FLOW_OK;
}

void CScreenSource::TakeSample(GstSample* sample) {
  // Pacing decides before the buffer is mapped, so a sample it refuses costs no copy.
  if (!pacing_.Admit(base::TickCount(), true, static_cast<int32_t>(interval_ms_)))
    return;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  // Samples of another size are skipped, since |staging_| holds exactly |width_| x |height_|.
  if (buffer == nullptr || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
      GST_VIDEO_INFO_WIDTH(&info) != width_ || GST_VIDEO_INFO_HEIGHT(&info) != height_)
    return;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
    return;
  const int stride = picture::PaddedStride(width_, 24);
  // GStreamer's top-down rows, with their own stride, are flipped into bottom-up rows of |stride|
  // bytes, each carrying |width_| x 3 bytes of picture.
  picture::CopyRowsBottomUp(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                            GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), height_, width_ * 3,
                            staging_.data(), stride);
  gst_video_frame_unmap(&frame);
  // The whole staging buffer, row padding included, goes on as one 24-bit picture.
  pictures_.Deliver(staging_.data(), static_cast<int>(staging_.size()), 24, width_, height_);
}

}  // namespace screen
