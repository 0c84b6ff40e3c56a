// Copyright the Velmora authors.
// CMediaGraph: one GStreamer pipeline that decodes a media file or stream for the media
// plug-ins. uridecodebin opens the URI and exposes one decoded pad per stream; each picture
// stream is converted to 24-bit BGR (at the media's size or a requested one) and each sound
// stream to interleaved 16-bit PCM at the requested rate and channel count, and both end in an
// appsink that hands every buffer to the owner's Sink on GStreamer's streaming threads. Streams
// of other kinds, and kinds the owner does not want, end in a fakesink.
//
// With |sync| the sinks deliver at the media's pace on the pipeline clock (media sources); without
// it as fast as decoding goes (music and effects, which pace their own output).
//
// Threads: Open, Play, Pause, Seek, Close and the queries on the owner's threads, one at a time;
// WaitEvent on one thread at a time (the owner's watcher); the Sink's calls on streaming threads,
// never after Close has returned.

#ifndef PLUGINS_MEDIA_MEDIA_GRAPH_H_
#define PLUGINS_MEDIA_MEDIA_GRAPH_H_

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "plugins/common/gst_support.h"

namespace media {

class CMediaGraph {
 public:
  // Receives what the graph decodes, on streaming threads.
  class Sink {
   public:
    virtual ~Sink() = default;
    // One top-down 24-bit BGR picture of |width| x |height|, rows |stride| bytes apart.
    virtual void OnPicture(const uint8_t* /*data*/, int /*stride*/, int /*width*/, int /*height*/) {
    }
    // Interleaved 16-bit PCM in the graph's sound format; |length| bytes.
    virtual void OnSound(const uint8_t* /*data*/, int /*length*/) {}
  };

  struct Options {
    bool pictures = true;  // decode picture streams (otherwise they are discarded)
    bool sound = true;     // decode sound streams
    bool sync = true;      // deliver at the media's pace
    int width = 0;         // picture size; 0 keeps the media's own
    int height = 0;
    int sample_rate = 44100;
    int channels = 2;
    const char* component = "media";  // who speaks in the log
  };

  enum class Event { kNone, kEnd, kError };

  // |sink| must outlive the graph.
  CMediaGraph(Sink* sink, const Options& options);
  ~CMediaGraph();
  CMediaGraph(const CMediaGraph&) = delete;
  CMediaGraph& operator=(const CMediaGraph&) = delete;

  // Builds the graph for |uri| and opens it far enough to know its streams: paused with the first
  // picture and sound ready (a live stream is played until every stream is known). Gives up after
  // |limit| or as soon as *|cancel| (may be null) turns true. False with the reason in |why|; the
  // graph is then closed.
  bool Open(const std::string& uri,
            std::chrono::milliseconds limit,
            const std::atomic<bool>* cancel,
            std::string* why);

  // VELMORA_SOURCE_VIDEO and VELMORA_SOURCE_AUDIO bits of the streams found by Open (whether or
  // not the owner wanted them).
  int streams() const { return streams_.load(); }
  // The decoded size of the first picture stream (0 until known).
  int picture_width() const { return picture_width_.load(); }
  int picture_height() const { return picture_height_.load(); }
  // A live stream (produces nothing while paused, cannot seek).
  bool live() const { return live_; }

  bool Play();
  bool Pause();
  // Stops the pipeline; returns once no streaming thread is in the Sink any more. Idempotent.
  void Close();

  // Length and position in milliseconds; -1 when unknown.
  int64_t DurationMs() const;
  int64_t PositionMs() const;
  bool Seekable() const;
  // Flushing, accurate seek to |position_ms|. False when the pipeline refuses.
  bool Seek(int64_t position_ms);

  // Waits at most |limit| for the end of the media or an error (the reason in |why|).
  Event WaitEvent(std::chrono::milliseconds limit, std::string* why);

 private:
  static void OnPadAdded(GstElement* decoder, GstPad* pad, gpointer self);
  static void OnNoMorePads(GstElement* decoder, gpointer self);
  static GstFlowReturn OnPictureSample(GstAppSink* sink, gpointer self);
  static GstFlowReturn OnSoundSample(GstAppSink* sink, gpointer self);

  // Links |pad| to a new branch of |factories| ending in an appsink with |caps| (or a fakesink when
  // |caps| is null). Streaming thread.
  bool AddBranch(GstPad* pad, const char* const* factories, GstCaps* caps, bool pictures);
  // The pipeline has reached the paused state with nothing pending.
  bool Settled() const;

  Sink* const sink_;
  const Options options_;
  gst::ElementPtr pipeline_;
  GstElement* decoder_ = nullptr;  // uridecodebin, owned by the pipeline
  std::atomic<int> streams_{0};
  std::atomic<int> picture_width_{0};
  std::atomic<int> picture_height_{0};
  std::atomic<bool> no_more_pads_{false};
  std::atomic<bool> delivering_{false};  // the Sink may be called
  bool live_ = false;
};

// The reason a GStreamer error message gives, with its debug detail when there is one.
std::string ErrorText(GstMessage* message);

// Says in the log of |component|, as a warning, that the media |display| ended after |played_ms|
// when it declares |declared_ms| (-1: unknown) and played clearly less: a file cut short plays
// what it holds and ends without an error, which would otherwise pass unseen.
void ReportEarlyEnd(const char* component,
                    const std::string& display,
                    int64_t played_ms,
                    int64_t declared_ms);

}  // namespace media

#endif  // PLUGINS_MEDIA_MEDIA_GRAPH_H_
