// Copyright the Velmora authors.

#include "plugins/media/media_graph.h"

#include <gst/video/video.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "velmora_plugin.h"

namespace media {

namespace {

// Open waits on the bus in steps of this length, so cancellation and the deadline are checked at
// least every 50 ms and the limit can be overrun by up to one step.
constexpr auto kBusPoll = std::chrono::milliseconds(50);

GstClockTime ToClock(std::chrono::milliseconds ms) {
  // GstClockTime counts nanoseconds: 50 ms becomes 50000000.
  return static_cast<GstClockTime>(ms.count()) * GST_MSECOND;
}

int LevelOf(GstDebugLevel level) {
  return level <= GST_LEVEL_ERROR     ? base::kLogError
         : level <= GST_LEVEL_WARNING ? base::kLogWarning
         : level <= GST_LEVEL_INFO    ? base::kLogInfo
                                      : base::kLogDebug;
}

void OnGstDebug(GstDebugCategory* category,
                GstDebugLevel level,
                const gchar* /*file*/,
                const gchar* /*function*/,
                gint /*line*/,
                GObject* /*object*/,
                GstDebugMessage* message,
                gpointer /*user*/) {
  const gchar* text = gst_debug_message_get(message);
  // Each line is prefixed with its debug category's name; a null message text is logged as empty.
  base::Log(LevelOf(level), "GStreamer",
            std::string(gst_debug_category_get_name(category)) + ": " + (text ? text : ""));
}

// GStreamer's debug log (as GST_DEBUG asks) and its GLib warnings go to the log at their level,
// not to standard error. Once per process, after GStreamer has started; the handlers live in this
// plug-in, which is never unloaded.
void RouteGstreamerMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The default function is removed so the messages reach the log only, not standard error as
    // well.
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(&OnGstDebug, nullptr, nullptr);
    g_log_set_handler(
        "GStreamer",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar* /*domain*/, GLogLevelFlags flags, const gchar* text, gpointer) {
          // Error and critical map to error, warning to warning and debug to debug; message and
          // info fall through to info.
          const GstDebugLevel level = (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
                                          ? GST_LEVEL_ERROR
                                      : (flags & G_LOG_LEVEL_WARNING) ? GST_LEVEL_WARNING
                                      : (flags & G_LOG_LEVEL_DEBUG)   ? GST_LEVEL_DEBUG
                                                                      : GST_LEVEL_INFO;
          base::Log(LevelOf(level), "GStreamer", text != nullptr ? text : "");
        },
        nullptr);
  });
}

}  // namespace

std::string ErrorText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = error != nullptr ? error->message : "unknown error";
  // Only the text after the last line break is appended in parentheses; a detail without a line
  // break is appended whole.
  if (debug != nullptr && debug[0] != '\0') {
    // The last line of the detail names the element and the cause; the rest is code locations.
    std::string detail = debug;
    const size_t last = detail.rfind('\n');
    text += " (" + (last == std::string::npos ? detail : detail.substr(last + 1)) + ")";
  }
  // Both come from gst_message_parse_error and are the caller's to free; g_free accepts null.
  if (error != nullptr)
    g_error_free(error);
  g_free(debug);
  return text;
}

void ReportEarlyEnd(const char* component,
                    const std::string& display,
                    int64_t played_ms,
                    int64_t declared_ms) {
  // Warns only when the played time plus one second is still under 90 percent of the declared
  // length. Declared 200000 ms gives 180000, so 178000 played warns and 179000 does not. A file
  // declaring about 1.1 s or less never warns.
  if (declared_ms <= 0 || played_ms < 0 || played_ms + 1000 >= declared_ms * 9 / 10)
    return;
  char text[128];
  // snprintf cuts the text to the 128-byte buffer.
  std::snprintf(text, sizeof(text), ": ended after %.1f s of the %.1f s it declares (cut short?)",
                static_cast<double>(played_ms) / 1000, static_cast<double>(declared_ms) / 1000);
  base::Log(base::kLogWarning, component, display + text);
}

CMediaGraph::CMediaGraph(Sink* sink, const Options& options) : sink_(sink), options_(options) {}

CMediaGraph::~CMediaGraph() {
  // Closing here means no streaming thread is in the Sink once the graph is gone.
  Close();
}

bool CMediaGraph::Open(const std::string& uri,
                       std::chrono::milliseconds limit,
                       const std::atomic<bool>* cancel,
                       std::string* why) {
  // Reopening first drops any previous pipeline.
  Close();
  if (!gst::EnsureGstInitialized()) {
    *why = "GStreamer could not be initialised";
    return false;
  }
  // Routing needs GStreamer started, hence after EnsureGstInitialized.
  RouteGstreamerMessages();
  pipeline_ = gst::AdoptElement(gst_pipeline_new("Media"));
  gst::ElementPtr decoder = gst::MakeElement("uridecodebin", "Decoder");
  if (!pipeline_ || !decoder) {
    *why = "GStreamer element missing: uridecodebin";
    pipeline_.reset();
    return false;
  }
  decoder_ = decoder.get();
  g_object_set(decoder_, "uri", uri.c_str(), nullptr);
  // A stream may stall for a while before giving up: the owner's limit decides, not the socket.
  g_signal_connect(decoder_, "pad-added", G_CALLBACK(&CMediaGraph::OnPadAdded), this);
  g_signal_connect(decoder_, "no-more-pads", G_CALLBACK(&CMediaGraph::OnNoMorePads), this);
  gst_bin_add(GST_BIN(pipeline_.get()), decoder_);  // the pipeline takes its own reference
  // Set before the pipeline can produce a sample, so the very first buffers reach the Sink.
  delivering_.store(true);

  // The deadline runs from before the state change, so the whole opening counts against limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // PAUSED prerolls: each sink waits holding its first buffer, which is what Settled detects.
  const GstStateChangeReturn change = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
  if (change == GST_STATE_CHANGE_NO_PREROLL) {
    // A live stream produces nothing while paused: it plays until every stream is known.
    live_ = true;
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
  }
  for (;;) {
    // Every stream is known once the decoder says so; a file is open once its sinks hold their
    // first buffers (the pipeline has settled in PAUSED).
    if (no_more_pads_.load() && (live_ || Settled()))
      break;
    // Cancellation is checked before the deadline, so a cancelled open reports cancellation even
    // when it is also late.
    if (cancel != nullptr && cancel->load()) {
      *why = "opening was cancelled";
      Close();
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      *why = "no answer within " + std::to_string(limit.count()) + " ms";
      Close();
      return false;
    }
    std::string error;
    const Event event = WaitEvent(kBusPoll, &error);
    if (event == Event::kError) {
      *why = error;
      Close();
      return false;
    }
    if (event == Event::kEnd)
      break;  // an empty stream: whatever was found is all there is
  }
  // Pads of kinds other than picture and sound set no bit, so media holding only those fails here.
  // So does an empty stream that ended before any such pad.
  if (streams_.load() == 0) {
    *why = "no picture or sound stream found";
    Close();
    return false;
  }
  // Back to PAUSED, so a live stream is left paused after a successful Open, as a file is.
  if (live_)
    gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
  return true;
}

bool CMediaGraph::Play() {
  // An asynchronous change counts as success; only GST_STATE_CHANGE_FAILURE gives false.
  return pipeline_ &&
         gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool CMediaGraph::Pause() {
  return pipeline_ &&
         gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

void CMediaGraph::Close() {
  if (!pipeline_)
    return;
  // Delivery is switched off first, so a sample pulled while the pipeline goes down is dropped.
  // Going to NULL then waits for the streaming threads to stop.
  delivering_.store(false);
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  pipeline_.reset();
  decoder_ = nullptr;
}

int64_t CMediaGraph::DurationMs() const {
  gint64 duration = -1;
  if (!pipeline_ || !gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &duration) ||
      duration < 0)
    return -1;
  // Nanoseconds truncated to milliseconds: 1234567890 ns gives 1234.
  return duration / static_cast<gint64>(GST_MSECOND);
}

int64_t CMediaGraph::PositionMs() const {
  gint64 position = -1;
  if (!pipeline_ || !gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &position) ||
      position < 0)
    return -1;
  return position / static_cast<gint64>(GST_MSECOND);
}

bool CMediaGraph::Seekable() const {
  // A live stream is reported not seekable without asking the pipeline.
  if (!pipeline_ || live_)
    return false;
  GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
  gboolean seekable = FALSE;
  if (gst_element_query(pipeline_.get(), query))
    gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  gst_query_unref(query);
  return seekable != FALSE;
}

bool CMediaGraph::Seek(int64_t position_ms) {
  if (!pipeline_ || position_ms < 0)
    return false;
  // FLUSH drops what is queued so the new position plays at once; ACCURATE goes to the exact time
  // rather than a nearby key frame.
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  return gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME, flags,
                                 static_cast<gint64>(position_ms) * GST_MSECOND) != FALSE;
}

bool CMediaGraph::Settled() const {
  GstState current = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  // A timeout of zero returns at once; while a preroll is still pending the result is ASYNC and
  // the graph does not count as settled.
  const GstStateChangeReturn result = gst_element_get_state(pipeline_.get(), &current, &pending, 0);
  return result == GST_STATE_CHANGE_SUCCESS && current == GST_STATE_PAUSED;
}

CMediaGraph::Event CMediaGraph::WaitEvent(std::chrono::milliseconds limit, std::string* why) {
  if (!pipeline_)
    return Event::kNone;
  GstBus* bus = gst_element_get_bus(pipeline_.get());
  const auto types = static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
  Event event = Event::kNone;
  // Blocks for at most limit. A timeout gives kNone, and why is written only for an error.
  GstMessage* message = gst_bus_timed_pop_filtered(bus, ToClock(limit), types);
  if (message != nullptr) {
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_EOS:
        event = Event::kEnd;
        break;
      case GST_MESSAGE_ERROR:
        *why = ErrorText(message);
        event = Event::kError;
        break;
      default:
        break;
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  return event;
}

void CMediaGraph::OnNoMorePads(GstElement* /*decoder*/, gpointer self) {
  // Streaming thread; Open polls this flag, hence the atomic.
  static_cast<CMediaGraph*>(self)->no_more_pads_.store(true);
}

void CMediaGraph::OnPadAdded(GstElement* /*decoder*/, GstPad* pad, gpointer self) {
  auto* graph = static_cast<CMediaGraph*>(self);
  // A new pad may not have negotiated caps yet, so the caps it can produce are queried instead.
  // Without either, the kind is empty and the pad ends in a fakesink.
  gst::CapsPtr caps(gst_pad_get_current_caps(pad));
  if (!caps)
    caps.reset(gst_pad_query_caps(pad, nullptr));
  const char* kind = caps && gst_caps_get_size(caps.get()) > 0
                         ? gst_structure_get_name(gst_caps_get_structure(caps.get(), 0))
                         : "";
  const bool video = std::strncmp(kind, "video/", 6) == 0;
  const bool audio = std::strncmp(kind, "audio/", 6) == 0;
  if (video) {
    int width = 0;
    int height = 0;
    const GstStructure* s =
        caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    // fetch_or returns the bits from before, so only the first picture stream records a size, and
    // only when its caps carry a width and a height.
    if ((graph->streams_.fetch_or(VELMORA_SOURCE_VIDEO) & VELMORA_SOURCE_VIDEO) == 0 &&
        s != nullptr && gst_structure_get_int(s, "width", &width) &&
        gst_structure_get_int(s, "height", &height)) {
      graph->picture_width_.store(width);
      graph->picture_height_.store(height);
    }
  }
  if (audio)
    graph->streams_.fetch_or(VELMORA_SOURCE_AUDIO);

  // Null-terminated, since AddBranch counts them with g_strv_length.
  static const char* const kPicture[] = {"videoconvert", "videoscale", nullptr};
  static const char* const kSound[] = {"audioconvert", "audioresample", nullptr};
  static const char* const kNothing[] = {nullptr};
  const Options& o = graph->options_;
  // Every picture stream with pictures on, and every sound stream with sound on, gets a branch of
  // its own; the rest are discarded in a fakesink.
  if (video && o.pictures) {
    gst::CapsPtr wanted(
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr));
    // A size is forced only when both are given, with square pixels, so the frame is exactly width
    // by height.
    if (o.width > 0 && o.height > 0) {
      gst_caps_set_simple(wanted.get(), "width", G_TYPE_INT, o.width, "height", G_TYPE_INT,
                          o.height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    }
    graph->AddBranch(pad, kPicture, wanted.get(), true);
  } else if (audio && o.sound) {
    // 16-bit little-endian interleaved PCM at the owner's rate and channels, the format OnSound
    // receives.
    gst::CapsPtr wanted(gst_caps_new_simple(
        "audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
        "rate", G_TYPE_INT, o.sample_rate, "channels", G_TYPE_INT, o.channels, nullptr));
    graph->AddBranch(pad, kSound, wanted.get(), false);
  } else {
    graph->AddBranch(pad, kNothing, nullptr, false);
  }
}

bool CMediaGraph::AddBranch(GstPad* pad,
                            const char* const* factories,
                            GstCaps* caps,
                            bool pictures) {
  GstElement* bin = pipeline_.get();
  // Example: the sound list gives audioconvert, audioresample, capsfilter, appsink; the empty list
  // gives a lone fakesink.
  std::vector<const char*> names(factories,
                                 factories + g_strv_length(const_cast<gchar**>(factories)));
  names.push_back(caps != nullptr ? "capsfilter" : "fakesink");
  if (caps != nullptr)
    names.push_back("appsink");
  std::vector<GstElement*> chain;
  for (const char* name : names)
    chain.push_back(gst_element_factory_make(name, nullptr));
  // Every element is made before any is added, so a missing factory can drop them all without
  // touching the pipeline.
  for (size_t i = 0; i < chain.size(); ++i) {
    if (chain[i] != nullptr)
      continue;
    base::Log(base::kLogError, options_.component,
              std::string("GStreamer element missing: ") + names[i]);
    for (GstElement* made : chain) {
      if (made != nullptr)
        gst_object_unref(gst_object_ref_sink(made));  // never added: ours to drop
    }
    return false;  // the stream stays unlinked and the pipeline reports not-linked
  }
  if (caps != nullptr) {
    // With caps the chain ends in capsfilter then appsink, so the filter is second to last.
    GstElement* filter = chain[chain.size() - 2];
    g_object_set(filter, "caps", caps, nullptr);
    GstElement* sink = chain.back();
    // At most 4 buffers wait in the appsink. No last sample is kept and no signals are emitted,
    // because the callbacks pull each sample themselves.
    g_object_set(sink, "sync", options_.sync ? TRUE : FALSE, "enable-last-sample", FALSE,
                 "emit-signals", FALSE, "max-buffers", 4u, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = pictures ? &CMediaGraph::OnPictureSample : &CMediaGraph::OnSoundSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
  } else {
    // With async off the fakesink changes state without a buffer, so a discarded stream never
    // holds up the preroll that Settled waits for.
    g_object_set(chain.back(), "sync", FALSE, "async", FALSE, nullptr);
  }
  for (GstElement* element : chain)
    gst_bin_add(GST_BIN(bin), element);
  bool linked = true;
  for (size_t i = 0; i + 1 < chain.size(); ++i)
    linked = linked && gst_element_link(chain[i], chain[i + 1]);
  // The pipeline is already on its way to PAUSED or PLAYING, so each new element is brought to its
  // parent's state.
  for (GstElement* element : chain)
    gst_element_sync_state_with_parent(element);
  GstPad* input = gst_element_get_static_pad(chain.front(), "sink");
  // The stream's pad is linked last, once the branch below it is complete and running.
  linked = linked && gst_pad_link(pad, input) == GST_PAD_LINK_OK;
  gst_object_unref(input);
  return linked;
}

GstFlowReturn CMediaGraph::OnPictureSample(GstAppSink* appsink, gpointer self) {
  auto* graph = static_cast<CMediaGraph*>(self);
  GstSample* sample = gst_app_sink_pull_sample(appsink);
  if (sample == nullptr)
    return GST_FLOW_OK;
  GstVideoInfo info;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  // Samples arriving after Close has begun are pulled and freed but not handed on.
  if (graph->delivering_.load() && buffer != nullptr && caps != nullptr &&
      gst_video_info_from_caps(&info, caps)) {
    GstVideoFrame frame;
    // Only plane 0 is passed; it holds the whole frame for the packed BGR format asked for in
    // OnPadAdded.
    if (gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
      graph->sink_->OnPicture(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                              GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                              GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame));
      gst_video_frame_unmap(&frame);
    }
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

GstFlowReturn CMediaGraph::OnSoundSample(GstAppSink* appsink, gpointer self) {
  auto* graph = static_cast<CMediaGraph*>(self);
  GstSample* sample = gst_app_sink_pull_sample(appsink);
  if (sample == nullptr)
    return GST_FLOW_OK;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  // The data is mapped only for the length of the OnSound call, so the Sink must copy whatever it
  // keeps.
  if (graph->delivering_.load() && buffer != nullptr &&
      gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    graph->sink_->OnSound(map.data, static_cast<int>(map.size));
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  // Always GST_FLOW_OK, so a dropped sample never stops the stream.
  return GST_FLOW_OK;
}

}  // namespace media
