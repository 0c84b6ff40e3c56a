// Copyright the Velmora authors.

#include "plugins/capture/graph.h"

#include <string>

namespace capture {

namespace {

bool InBin(GstElement* element, GstElement* bin) {
  GstObject* parent = gst_object_get_parent(GST_OBJECT(element));
  const bool inside = parent == GST_OBJECT(bin);
  if (parent != nullptr)
    gst_object_unref(parent);
  return inside;
}

bool AddOnce(GstElement* bin, GstElement* element) {
  return InBin(element, bin) || gst_bin_add(GST_BIN(bin), element) != FALSE;
}

void RemoveIfInside(GstElement* bin, GstElement* element) {
  if (element != nullptr && InBin(element, bin))
    gst_bin_remove(GST_BIN(bin), element);  // our own reference keeps it alive
}

}  // namespace

DSGraph::DSGraph(std::unique_ptr<DSGrabberCallback> callback) : callback_(std::move(callback)) {
  if (!gst::EnsureGstInitialized())
    return;
  graph_ = gst::AdoptElement(gst_pipeline_new("Graph"));
  grabber_ = gst::MakeElement("appsink", "Grabber");
  if (graph_) {
    // Nobody reads the pipeline's messages: a flushing bus drops them instead of queueing them.
    GstBus* bus = gst_element_get_bus(graph_.get());
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
  }
}

DSGraph::~DSGraph() {
  Stop();
  // The pipeline goes first, then the elements and sources it held, then the callback's store.
  graph_.reset();
  converters_.clear();
  format_filter_.reset();
  grabber_.reset();
  source_.reset();
  replaced_sources_.clear();
}

void DSGraph::SetSource(std::unique_ptr<CaptureSource> source) {
  if (source_ && graph_ && InBin(source_->element(), graph_.get()))
    replaced_sources_.push_back(std::move(source_));
  source_ = std::move(source);
}

int DSGraph::BuildCommon(const BuildSteps& steps, gst::CapsPtr* connected) {
  if (!graph_ || !grabber_ || !source_)
    return -1;
  GstElement* graph = graph_.get();
  GstElement* source = source_->element();
  GstElement* grabber = grabber_.get();
  // Steps 2 and 3: the two ends of the graph.
  if (!AddOnce(graph, source) || !AddOnce(graph, grabber))
    return -1;
  // Step 4: the media type the grabber accepts.
  gst_app_sink_set_caps(GST_APP_SINK(grabber), steps.accepted);

  // Step 5: connect the source to the grabber through the format filter and the converters the
  // format needs, open the device and ask whether a media type gets through.
  if (!source_->Prepare())
    return -1;
  gst::CapsPtr format = source_->FormatCaps();
  if (!format_filter_)
    format_filter_ = gst::MakeElement("capsfilter", "Format");
  if (!format_filter_ || !AddOnce(graph, format_filter_.get()))
    return -1;
  g_object_set(format_filter_.get(), "caps", format.get(), nullptr);
  if (converters_.empty()) {
    for (const char* factory : steps.converters(format.get())) {
      gst::ElementPtr converter = gst::MakeElement(factory, nullptr);
      if (!converter || !gst_bin_add(GST_BIN(graph), converter.get()))
        return -1;
      converters_.push_back(std::move(converter));
    }
  }
  std::vector<GstElement*> chain = {source, format_filter_.get()};
  for (const gst::ElementPtr& converter : converters_)
    chain.push_back(converter.get());
  chain.push_back(grabber);
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    GstPad* src = gst_element_get_static_pad(chain[i], "src");
    const bool linked = src != nullptr && gst_pad_is_linked(src);
    if (src != nullptr)
      gst_object_unref(src);
    if (!linked && !gst_element_link(chain[i], chain[i + 1]))
      return -1;
  }
  if (gst_element_set_state(graph, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(graph, GST_STATE_NULL);
    return -1;
  }
  GstPad* input = gst_element_get_static_pad(grabber, "sink");
  gst::CapsPtr through(gst_pad_peer_query_caps(input, steps.accepted));
  gst_object_unref(input);
  if (!through || gst_caps_is_empty(through.get()))
    return -1;

  // Step 6: the connected media type, as the connection will settle it.
  *connected = gst::CapsPtr(gst_caps_fixate(through.release()));

  // Step 8: whether the grabber keeps a copy of the last sample; it never stops after one.
  g_object_set(grabber, "enable-last-sample", steps.buffer_samples ? TRUE : FALSE, "sync", FALSE,
               "emit-signals", FALSE, nullptr);
  // Step 9: the callback.
  mode_.store(steps.mode, std::memory_order_relaxed);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &DSGraph::OnNewSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(grabber), &callbacks, this, nullptr);
  // Step 10: the graph can be run and stopped.
  media_control_ = graph;
  return 0;
}

void DSGraph::TearDown() {
  if (!graph_)
    return;
  Stop();
  GstElement* graph = graph_.get();
  for (gst::ElementPtr& converter : converters_)
    RemoveIfInside(graph, converter.get());
  converters_.clear();
  RemoveIfInside(graph, format_filter_.get());
  if (source_)
    RemoveIfInside(graph, source_->element());
  for (auto& replaced : replaced_sources_)
    RemoveIfInside(graph, replaced->element());
  replaced_sources_.clear();
  RemoveIfInside(graph, grabber_.get());
  media_control_ = nullptr;
}

bool DSGraph::Run() {
  if (media_control_ == nullptr)
    return false;
  active_.store(callback_.get(), std::memory_order_release);
  if (gst_element_set_state(media_control_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    Stop();
    return false;
  }
  return true;
}

void DSGraph::Stop() {
  if (graph_)
    gst_element_set_state(graph_.get(), GST_STATE_NULL);
  active_.store(nullptr, std::memory_order_release);
}

namespace {

// How long ago |sample| was captured: the pipeline clock's running time now minus the running
// time of the buffer's timestamp, within 0 to 1 s (0 when either is unknown).
uint32_t CapturedAgoMs(GstAppSink* sink, GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  const GstSegment* segment = gst_sample_get_segment(sample);
  if (buffer == nullptr || segment == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer) ||
      segment->format != GST_FORMAT_TIME)
    return 0;
  GstClock* clock = gst_element_get_clock(GST_ELEMENT(sink));
  if (clock == nullptr)
    return 0;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(sink));
  const GstClockTime taken =
      gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  if (!GST_CLOCK_TIME_IS_VALID(now) || !GST_CLOCK_TIME_IS_VALID(taken) || now < base ||
      now - base <= taken)
    return 0;
  const GstClockTime ago = (now - base - taken) / GST_MSECOND;
  return ago > 1000 ? 1000 : static_cast<uint32_t>(ago);
}

}  // namespace

GstFlowReturn DSGraph::OnNewSample(GstAppSink* sink, gpointer self) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (sample == nullptr)
    return GST_FLOW_OK;
  auto* graph = static_cast<DSGraph*>(self);
  DSGrabberCallback* callback = graph->active_.load(std::memory_order_acquire);
  if (callback != nullptr) {
    if (graph->mode_.load(std::memory_order_relaxed) == DSGrabberCallback::kSampleMode) {
      callback->SampleCB(sample, CapturedAgoMs(sink, sample));
    } else {
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      GstMapInfo map;
      if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        callback->BufferCB(map.data, static_cast<int>(map.size), CapturedAgoMs(sink, sample));
        gst_buffer_unmap(buffer, &map);
      }
    }
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

}  // namespace capture
