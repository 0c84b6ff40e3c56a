// Copyright the Velmora authors.
// DSGraph and DSGrabberCallback: one capture graph per plug-in instance.
//
// The graph is a GStreamer pipeline holding the bound source element ("Source"), a caps filter
// with the chosen stream format ("Format"), the converters a media-type connection needs
// (a JPEG decoder, a colour or sample-format converter) and an appsink as the grabber
// ("Grabber") whose caps are the media type the plug-in accepts. Every buffer the grabber
// receives is handed, on the GStreamer streaming thread, to the graph's DSGrabberCallback, which
// copies it into the plug-in's own buffer store. The engine then pulls from that store on its own
// threads.
//
// Threads: construction, binding, build, Run, Stop and destruction on the host's threads (never
// two at once for one graph); the callback on the streaming thread. Run publishes everything the
// host set up to the streaming thread; Stop returns only once the streaming thread has left the
// callback.

#ifndef PLUGINS_CAPTURE_GRAPH_H_
#define PLUGINS_CAPTURE_GRAPH_H_

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/capture/capture_source.h"
#include "plugins/capture/timestamp_marker.h"
#include "plugins/common/gst_support.h"

namespace capture {

// Receives the grabber's buffers. Which of the two calls a graph makes is its callback mode.
class DSGrabberCallback {
 public:
  enum Mode { kSampleMode = 0, kBufferMode = 1 };

  virtual ~DSGrabberCallback() = default;

  // Streaming thread. Sample mode: the sample with its caps.
  virtual void SampleCB(GstSample* /*sample*/) {}
  // The same, with how long ago the sample was captured by the pipeline's clock (its timestamp
  // against the clock's time now): a picture handed over late, or several in a burst after a
  // stall, still carries the time it was taken. The default ignores the delay.
  virtual void SampleCB(GstSample* sample, uint32_t /*captured_ago_ms*/) { SampleCB(sample); }
  // Streaming thread. Buffer mode: the buffer's bytes (valid for the call).
  virtual void BufferCB(const uint8_t* /*data*/, int /*length*/) {}
  // The same, with how long ago the buffer's first sample was captured (as for SampleCB). The
  // default ignores the delay.
  virtual void BufferCB(const uint8_t* data, int length, uint32_t /*captured_ago_ms*/) {
    BufferCB(data, length);
  }

  CTimestampMarker& timestamp_marker() { return timestamp_marker_; }
  uint32_t last_arrival_ms() const { return last_arrival_ms_.load(std::memory_order_relaxed); }

 protected:
  std::atomic<uint32_t> last_arrival_ms_{0};
  CTimestampMarker timestamp_marker_;
};

class DSGraph {
 public:
  // The graph owns |callback|.
  explicit DSGraph(std::unique_ptr<DSGrabberCallback> callback);
  virtual ~DSGraph();
  DSGraph(const DSGraph&) = delete;
  DSGraph& operator=(const DSGraph&) = delete;

  // Device binding: makes |source| (may be null) the graph's source. A source the graph already
  // holds stays in it until the graph is destroyed.
  void SetSource(std::unique_ptr<CaptureSource> source);
  CaptureSource* source() const { return source_.get(); }

  // Runs the built graph. False when the pipeline refuses to play (it is then stopped again).
  bool Run();
  // Stops the graph (blocks until the streaming thread is out). The graph stays built.
  void Stop();

  // Set by a successful build: the graph can be run.
  bool has_media_control() const { return media_control_ != nullptr; }

  DSGrabberCallback* grabber_callback() const { return callback_.get(); }

 protected:
  struct BuildSteps {
    GstCaps* accepted;                                       // the grabber's media type
    std::vector<const char*> (*converters)(const GstCaps*);  // factories after the format filter
    bool buffer_samples;                                     // the grabber keeps its last sample
    DSGrabberCallback::Mode mode;
  };

  // The common build steps after format application: add "Source" and "Grabber", set the
  // accepted media type, connect through the format filter and converters (opening the device),
  // hand back the connected media type in |connected| and register the callback. 0 on success,
  // -1 on failure (what was added stays in the graph).
  int BuildCommon(const BuildSteps& steps, gst::CapsPtr* connected);

  // Takes every element out of the graph, which is left stopped, so that the build can run again.
  void TearDown();

 private:
  static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer self);

  const std::unique_ptr<DSGrabberCallback> callback_;
  gst::ElementPtr graph_;    // the pipeline (filter graph)
  gst::ElementPtr grabber_;  // appsink "Grabber"
  std::unique_ptr<CaptureSource> source_;
  std::vector<std::unique_ptr<CaptureSource>> replaced_sources_;  // still in the graph
  gst::ElementPtr format_filter_;                                 // capsfilter "Format"
  std::vector<gst::ElementPtr> converters_;
  GstElement* media_control_ = nullptr;  // the pipeline, once a build succeeded
  std::atomic<int> mode_{DSGrabberCallback::kSampleMode};
  // The callback the streaming thread may call: set (release) by Run after all set-up, read
  // (acquire) by the streaming thread, cleared by Stop.
  std::atomic<DSGrabberCallback*> active_{nullptr};
};

}  // namespace capture

#endif  // PLUGINS_CAPTURE_GRAPH_H_
