// Copyright the Velmora authors.

#include "plugins/media/pcm_decoder.h"

#include <atomic>

#include "base/input_file.h"
#include "plugins/media/media_graph.h"
#include "plugins/media/media_uri.h"
#include "velmora_plugin.h"

namespace media {

namespace {

// The longest Open may take to find the streams, for both the whole decode and the playability
// check.
constexpr auto kOpenLimit = std::chrono::milliseconds(5000);
// The whole decode must end within 30 s; it is checked at each 100 ms wait, and running past it
// gives the same "longer than" reason as the size cap.
constexpr auto kDecodeLimit = std::chrono::milliseconds(30000);

// Appends every sound buffer, up to a cap (streaming thread; read once the graph is closed).
class Collector : public CMediaGraph::Sink {
 public:
  explicit Collector(size_t cap) : cap_(cap) {}
  // Once a buffer would pass the cap, it and every later one are dropped and too_long_ is set, so
  // pcm_ never holds more than cap_ bytes.
  void OnSound(const uint8_t* data, int length) override {
    if (pcm_.size() + static_cast<size_t>(length) > cap_) {
      too_long_ = true;
      return;
    }
    pcm_.insert(pcm_.end(), data, data + length);
  }
  std::vector<uint8_t> pcm_;
  std::atomic<bool> too_long_{false};

 private:
  const size_t cap_;
};

// No pictures, and sync off so buffers arrive as fast as they decode rather than at playing pace.
CMediaGraph::Options SoundOnly(int sample_rate, int channels) {
  CMediaGraph::Options options;
  options.pictures = false;
  options.sync = false;
  options.sample_rate = sample_rate;
  options.channels = channels;
  return options;
}

}  // namespace

bool DecodeWholeFile(const std::string& path,
                     int sample_rate,
                     int channels,
                     std::vector<uint8_t>* pcm,
                     std::string* why) {
  MediaLocation location;
  if (!ResolveLocation(path, kMaxWholeFileBytes, &location, why))
    return false;
  // The cap is 16-bit frames for kMaxWholeSeconds; at 44100 Hz stereo that is 300 * 44100 * 2 * 2
  // = 52,920,000 bytes, computed in size_t after the first cast.
  Collector collector(static_cast<size_t>(kMaxWholeSeconds) * sample_rate * channels * 2);
  CMediaGraph graph(&collector, SoundOnly(sample_rate, channels));
  if (!graph.Open(location.uri, kOpenLimit, nullptr, why))
    return false;
  if ((graph.streams() & VELMORA_SOURCE_AUDIO) == 0) {
    *why = "no sound in it";
    return false;
  }
  graph.Play();
  const auto deadline = std::chrono::steady_clock::now() + kDecodeLimit;
  for (;;) {
    // A 100 ms wait bounds how late the cap and the deadline are noticed.
    const CMediaGraph::Event event = graph.WaitEvent(std::chrono::milliseconds(100), why);
    if (event == CMediaGraph::Event::kEnd)
      break;
    if (event == CMediaGraph::Event::kError) {
      graph.Close();
      return false;
    }
    if (collector.too_long_ || std::chrono::steady_clock::now() > deadline) {
      graph.Close();
      *why = "longer than " + std::to_string(kMaxWholeSeconds) + " s";
      return false;
    }
  }
  // The streaming thread writes pcm_ until the graph is closed, so pcm_ is read only after this.
  graph.Close();
  if (collector.pcm_.empty()) {
    *why = "no sound decoded";
    return false;
  }
  *pcm = std::move(collector.pcm_);
  return true;
}

bool HasPlayableSound(const std::string& path, std::string* why) {
  MediaLocation location;
  if (!ResolveLocation(path, base::kNoSizeLimit, &location, why))
    return false;
  // A sink that keeps nothing: only opening is checked, and the graph is never played.
  CMediaGraph::Sink nothing;
  CMediaGraph graph(&nothing, SoundOnly(44100, 2));
  if (!graph.Open(location.uri, kOpenLimit, nullptr, why))
    return false;
  if ((graph.streams() & VELMORA_SOURCE_AUDIO) == 0) {
    *why = "no sound in it";
    return false;
  }
  return true;
}

}  // namespace media
