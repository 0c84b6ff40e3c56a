// Copyright the Velmora authors.

#include "plugins/media/tavlin_source.h"

#include <limits>

#include "base/input_file.h"
#include "base/log.h"
#include "base/tick_count.h"
#include "plugins/picture/bitmap.h"

namespace media {

namespace {

// Component name that prefixes every log line from this source and is passed to each graph as its
// component.
constexpr char kComponent[] = "Tavlin";
// Passed as the wait limit for each graph event, so a quiet graph still lets the watcher check for
// silence and for Stop between waits.
constexpr auto kWatchPoll = std::chrono::milliseconds(100);
// A dropped network stream is reopened after 0.5 s, then 1, 2 and 4 s between attempts; once it
// has played for 5 s, the next drop starts from 0.5 s again.
constexpr base::ReconnectPacing::Policy kReopenPacing{500, 4000, 5000};
// A source that has delivered nothing this long after starting is said to in the log.
constexpr uint32_t kSilentWarningMs = 5000;

// Caps large values at INT32_MAX, so 3000000000 becomes 2147483647; values that already fit, such
// as -1, pass through unchanged.
int32_t ClampMs(int64_t ms) {
  if (ms > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(ms);
}

}  // namespace

std::unique_ptr<CTavlinSource> CTavlinSource::Create(const std::string& text) {
  MediaLocation location;
  std::string why;
  // When resolution fails, location.display may still be empty, so the log falls back to the raw
  // text.
  if (!ResolveLocation(text, base::kNoSizeLimit, &location, &why)) {
    base::Log(base::kLogError, kComponent,
              "cannot open " + (location.display.empty() ? text : location.display) + ": " + why);
    return nullptr;
  }
  std::unique_ptr<CTavlinSource> source(new CTavlinSource(location));
  // Opening once at creation gives the real stream kinds and picture size, and a file or stream
  // that cannot be opened makes creation fail.
  std::unique_ptr<CMediaGraph> graph = source->OpenGraph(&why);
  if (!graph) {
    base::Log(base::kLogError, kComponent, "cannot open " + location.display + ": " + why);
    return nullptr;
  }
  source->type_ = graph->streams();
  // The picture ring starts at the media's own size with rate 0, until SetVideoFormat asks for
  // another.
  source->pictures_.SetRequestedFormat(graph->picture_width(), graph->picture_height(), 0);
  // A stream opened now would hold what arrives until Start and play late by that much: Start
  // opens it afresh. A file stays open, ready at its first picture.
  if (location.network) {
    graph->Close();
  } else {
    base::AutoLock hold(source->lock_);
    source->graph_ = std::move(graph);
  }
  base::Log(base::kLogInfo, kComponent,
            "opened " + location.display + " (type " + std::to_string(source->type_) + ")");
  return source;
}

CTavlinSource::CTavlinSource(MediaLocation location) : location_(std::move(location)) {}

// Stop returns early when not running and leaves a graph in place, so the destructor must also
// take and close the file graph kept by Create.
CTavlinSource::~CTavlinSource() {
  Stop();
  std::shared_ptr<CMediaGraph> graph;
  {
    base::AutoLock hold(lock_);
    // The graph is moved out under the lock and closed only after the lock is released, as Stop
    // and Reconnect also do.
    graph = std::move(graph_);
  }
  if (graph)
    graph->Close();
}

// Sizes and sound format are read from the atomics at each opening, so format changes reach the
// next graph; cancel_ lets Stop cut a slow opening short.
std::unique_ptr<CMediaGraph> CTavlinSource::OpenGraph(std::string* why) {
  CMediaGraph::Options options;
  options.width = width_.load();
  options.height = height_.load();
  options.sample_rate = sample_rate_.load();
  options.channels = channels_.load();
  options.component = kComponent;
  auto graph = std::make_unique<CMediaGraph>(this, options);
  if (!graph->Open(location_.uri, location_.network ? kNetworkOpenLimit : kFileOpenLimit, &cancel_,
                   why))
    return nullptr;
  return graph;
}

std::shared_ptr<CMediaGraph> CTavlinSource::graph() {
  base::AutoLock hold(lock_);
  return graph_;
}

bool CTavlinSource::Start() {
  // A second Start never restarts a running source; only a finished file is rewound, and it
  // returns true even when Seek fails.
  if (running_.load()) {
    // A file that has ended plays again from the beginning.
    std::shared_ptr<CMediaGraph> current = graph();
    if (finished_.load() && current && current->Seek(0)) {
      chunker_.Reset();
      finished_.store(false);
    }
    return true;
  }
  // Stop leaves cancel_ set, so it must be cleared before any opening here.
  cancel_.store(false);
  std::shared_ptr<CMediaGraph> current = graph();
  // No graph after Stop, after a format change or for a network source, so one is opened afresh
  // here.
  if (!current) {
    std::string why;
    std::unique_ptr<CMediaGraph> fresh = OpenGraph(&why);
    if (!fresh) {
      base::Log(base::kLogError, kComponent, "cannot open " + location_.display + ": " + why);
      return false;
    }
    current = std::move(fresh);
    base::AutoLock hold(lock_);
    graph_ = current;
  }
  chunker_.Reset();
  finished_.store(false);
  paused_.store(false);
  started_ms_ = base::TickCount();
  // delivered() counts across starts; keeping its value now lets ReportSilence count only pictures
  // since this Start.
  pictures_at_start_ = pictures_.delivered();
  sound_bytes_.store(0);
  silence_reported_ = false;
  // Flags are set before Play so that sink callbacks from the streaming threads see a running
  // source.
  pictures_.set_running(true);
  running_.store(true);
  if (!current->Play()) {
    base::Log(base::kLogError, kComponent, "cannot play " + location_.display);
    // On failure the graph stays in graph_, so the next Start calls Play on it again rather than
    // reopening.
    running_.store(false);
    pictures_.set_running(false);
    return false;
  }
  watcher_.Start();
  return true;
}

void CTavlinSource::Stop() {
  // cancel_ is set and the watcher joined before running_ is checked, so no reopening can store a
  // new graph after graph_ is taken.
  cancel_.store(true);
  watcher_.Stop();
  watcher_.Join();
  if (!running_.load())
    return;
  running_.store(false);
  pictures_.set_running(false);
  std::shared_ptr<CMediaGraph> graph;
  {
    base::AutoLock hold(lock_);
    graph = std::move(graph_);
  }
  if (graph)
    graph->Close();
  chunker_.Reset();
  // A network stream ends only when stopped; a file can be started again.
  finished_.store(location_.network);
}

void CTavlinSource::Watch() {
  base::ReconnectPacing pacing(kReopenPacing);
  // Marks the opening done at Start as a connection, so the first drop pauses for the shortest
  // time.
  pacing.Connected(base::TickCount());
  while (!watcher_.IsStopped()) {
    std::shared_ptr<CMediaGraph> current = graph();
    if (!current) {
      // An absent graph goes to Reconnect for files and streams alike.
      Reconnect("the stream is closed", &pacing);
      continue;
    }
    std::string why;
    const CMediaGraph::Event event = current->WaitEvent(kWatchPoll, &why);
    if (event == CMediaGraph::Event::kNone) {
      // Unsigned subtraction survives the tick count's wrap: started at 0xFFFFF000 and now 0x388
      // gives 5000, which triggers the warning.
      if (!paused_.load() && base::TickCount() - started_ms_ >= kSilentWarningMs)
        ReportSilence("within " + std::to_string(kSilentWarningMs / 1000) + " s of starting");
      continue;
    }
    // For a file, an end or an error finishes it and fires the stop callback on this thread; the
    // loop then keeps waiting rather than exiting.
    if (!location_.network) {
      if (event == CMediaGraph::Event::kError)
        base::Log(base::kLogError, kComponent, "playing " + location_.display + " failed: " + why);
      else
        ReportEarlyEnd(kComponent, location_.display, current->PositionMs(), current->DurationMs());
      ReportSilence("before its end");
      finished_.store(true);
      if (VelmoraVideoStopCallback callback = stop_callback_.load())
        callback();
      continue;
    }
    // Every event from a network stream, an error included, leads to a reopen; only kEnd gets a
    // fixed reason.
    Reconnect(event == CMediaGraph::Event::kEnd ? "the stream ended" : why, &pacing);
  }
}

void CTavlinSource::ReportSilence(const std::string& when) {
  // silence_reported_ is cleared by each Start, so the warning appears at most once per Start.
  if (silence_reported_)
    return;
  std::string missing;
  // Only kinds the media holds count: media with both kinds that delivered neither logs "no
  // picture and no sound".
  if ((type_ & VELMORA_SOURCE_VIDEO) != 0 && pictures_.delivered() == pictures_at_start_)
    missing = "no picture";
  if ((type_ & VELMORA_SOURCE_AUDIO) != 0 && sound_bytes_.load() == 0)
    missing += missing.empty() ? "no sound" : " and no sound";
  if (missing.empty())
    return;
  silence_reported_ = true;
  base::Log(base::kLogWarning, kComponent,
            location_.display + ": " + missing + " delivered " + when);
}

void CTavlinSource::Reconnect(const std::string& why, base::ReconnectPacing* pacing) {
  base::Log(base::kLogWarning, kComponent, location_.display + " dropped (" + why + "); reopening");
  std::shared_ptr<CMediaGraph> old;
  {
    base::AutoLock hold(lock_);
    old = std::move(graph_);
  }
  if (old)
    old->Close();
  chunker_.Reset();
  while (!watcher_.IsStopped()) {
    const uint32_t now_ms = base::TickCount();
    // Each attempt first counts as a failure, so the pause grows 0.5, 1, 2 and 4 s under
    // kReopenPacing.
    pacing->Failed(now_ms);
    const uint32_t delay_ms = pacing->PauseMs(now_ms);
    // Nap returns true once the watcher is stopped, leaving graph_ null.
    if (watcher_.Nap(std::chrono::milliseconds(delay_ms)))
      return;
    std::string reason;
    std::unique_ptr<CMediaGraph> fresh = OpenGraph(&reason);
    if (!fresh) {
      base::Log(base::kLogWarning, kComponent,
                "reopening " + location_.display + " failed (attempt " +
                    std::to_string(pacing->failures()) + "): " + reason);
      continue;
    }
    // A paused source stays paused on the new graph.
    if (!paused_.load())
      fresh->Play();
    base::Log(base::kLogInfo, kComponent, location_.display + " is back");
    pacing->Connected(base::TickCount());
    base::AutoLock hold(lock_);
    graph_ = std::move(fresh);
    return;
  }
}

int32_t CTavlinSource::DurationMs() {
  std::shared_ptr<CMediaGraph> current = graph();
  return current ? ClampMs(current->DurationMs()) : -1;
}

// Only a running, pausable source toggles, and paused_ changes only when the graph call succeeds.
void CTavlinSource::TogglePause() {
  std::shared_ptr<CMediaGraph> current = graph();
  if (!current || !running_.load() || !Pausable())
    return;
  const bool pause = !paused_.load();
  if (pause ? current->Pause() : current->Play())
    paused_.store(pause);
}

bool CTavlinSource::Seekable() {
  std::shared_ptr<CMediaGraph> current = graph();
  return current && current->Seekable();
}

int32_t CTavlinSource::TimeMs() {
  std::shared_ptr<CMediaGraph> current = graph();
  return current ? ClampMs(current->PositionMs()) : -1;
}

void CTavlinSource::SetTimeMs(int32_t time_ms) {
  std::shared_ptr<CMediaGraph> current = graph();
  // Negative times are ignored; after a successful seek, the reset chunker drops the partial block
  // from the old position, and finished_ is cleared so a file can end again.
  if (!current || time_ms < 0)
    return;
  if (current->Seek(time_ms)) {
    chunker_.Reset();
    finished_.store(false);
  } else {
    base::Log(base::kLogWarning, kComponent,
              "cannot seek " + location_.display + " to " + std::to_string(time_ms) + " ms");
  }
}

void CTavlinSource::SetVideoFormat(int32_t width, int32_t height, int32_t rate) {
  // A non-positive width or height clears both, meaning the media's own size; the ring then asks
  // for the graph's size, or 0 with no graph.
  const bool sized = width > 0 && height > 0;
  width_.store(sized ? width : 0);
  height_.store(sized ? height : 0);
  std::shared_ptr<CMediaGraph> current = graph();
  pictures_.SetRequestedFormat(sized ? width : (current ? current->picture_width() : 0),
                               sized ? height : (current ? current->picture_height() : 0), rate);
  // While running, only the ring's request changes now; the graph keeps its size until the next
  // opening.
  if (!running_.load()) {
    // The size is a property of the graph: the next Start opens one with it.
    base::AutoLock hold(lock_);
    graph_.reset();
  }
}

void CTavlinSource::SetAudioFormat(int32_t sample_rate, int32_t bits_per_sample, int32_t channels) {
  // The mixer takes 16-bit PCM only; other depths keep the current format.
  if (bits_per_sample != 16 || sample_rate < 8000 || sample_rate > 96000 || channels < 1 ||
      channels > 2)
    return;
  sample_rate_.store(sample_rate);
  channels_.store(channels);
  if (!running_.load()) {
    base::AutoLock hold(lock_);
    graph_.reset();
  }
}

void CTavlinSource::GetAudioFormat(int32_t* sample_rate,
                                   int32_t* bits_per_sample,
                                   int32_t* channels) const {
  if (sample_rate != nullptr)
    *sample_rate = sample_rate_.load();
  if (bits_per_sample != nullptr)
    *bits_per_sample = 16;
  if (channels != nullptr)
    *channels = channels_.load();
}

void CTavlinSource::DispatchStopCallback() {
  if (VelmoraVideoStopCallback callback = stop_callback_.load())
    callback();
}

void CTavlinSource::OnPicture(const uint8_t* data, int stride, int width, int height) {
  // Rows of width*3 bytes are copied bottom-up into flipped_, which is reused across pictures and
  // padded to the 24-bit stride before going to the ring.
  const int padded = picture::PaddedStride(width, 24);
  flipped_.resize(static_cast<size_t>(padded) * static_cast<size_t>(height));
  picture::CopyRowsBottomUp(data, stride, height, width * 3, flipped_.data(), padded);
  pictures_.Deliver(flipped_.data(), static_cast<int>(flipped_.size()), 24, width, height);
}

void CTavlinSource::OnSound(const uint8_t* data, int length) {
  // Raw bytes are counted for the silence check before chunking; each full block from the chunker
  // is stamped with the current tick count.
  sound_bytes_.fetch_add(static_cast<uint64_t>(length));
  chunker_.Add(data, length, [this](const uint8_t* block) {
    sound_.Put(base::TickCount(), block, kSoundBlockBytes);
  });
}

}  // namespace media
