// Copyright the Velmora authors.

#include "plugins/media/dorvine_source.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "base/input_file.h"
#include "base/log.h"
#include "base/utf16.h"
#include "plugins/media/media_graph.h"
#include "plugins/media/media_uri.h"
#include "plugins/media/pcm_decoder.h"
#include "velmora_plugin.h"

namespace media {

namespace {

constexpr char kComponent[] = "Dorvine";
// kOpenLimit is CMediaGraph::Open's limit; kPoll bounds each nap of an idle decoder and each wait
// for a graph event, so a new generation or Stop is seen within about 50 ms.
constexpr auto kOpenLimit = std::chrono::milliseconds(5000);
constexpr auto kPoll = std::chrono::milliseconds(50);
// A file that has given no sound this long after it began to decode is said to in the log.
constexpr auto kSilentWarning = std::chrono::seconds(5);
// Decoded ahead: about one second of CD-quality sound.
constexpr size_t kAheadBytes = 44100 * 4;

std::string Utf8(const std::u16string& file) {
  std::string path;
  return base::UTF16ToUTF8(file, &path) ? path : std::string();
}

// Hands one file's PCM to the FIFO under that file's name (streaming thread).
class TrackSink : public CMediaGraph::Sink {
 public:
  TrackSink(CPcmFifo* fifo, std::u16string file, uint64_t generation)
      : fifo_(fifo), file_(std::move(file)), generation_(generation) {}
  // Counted before the push; DecodeOne reads the count on the decoder thread to notice silence,
  // hence the atomic.
  void OnSound(const uint8_t* data, int length) override {
    bytes_.fetch_add(static_cast<uint64_t>(length));
    fifo_->Push(data, static_cast<size_t>(length), file_, generation_);
  }
  uint64_t bytes() const { return bytes_.load(); }

 private:
  std::atomic<uint64_t> bytes_{0};
  CPcmFifo* const fifo_;
  const std::u16string file_;
  const uint64_t generation_;
};

}  // namespace

std::unique_ptr<CDorvineSource> CDorvineSource::Create(const std::u16string& file) {
  std::string why;
  if (!HasPlayableSound(Utf8(file), &why)) {
    base::Log(base::kLogError, kComponent,
              "cannot play " + base::MaskUrlSecrets(Utf8(file)) + ": " + why);
    return nullptr;
  }
  return std::unique_ptr<CDorvineSource>(new CDorvineSource());
}

CDorvineSource::CDorvineSource() : fifo_(kAheadBytes) {}

CDorvineSource::~CDorvineSource() {
  Stop();
}

void CDorvineSource::AddFile(const std::u16string& file) {
  base::AutoLock hold(lock_);
  list_.Add(file);
}

void CDorvineSource::DeleteFile(const std::u16string& file) {
  base::AutoLock hold(lock_);
  list_.Remove(file);
}

void CDorvineSource::SelectFile(const std::u16string& file) {
  {
    base::AutoLock hold(lock_);
    // An unlisted file changes nothing. Otherwise playing_ is set at once, so PlayingFile names
    // the new file before its first block. The new generation also makes DecodeOne leave the old
    // file and drops what was decoded ahead.
    if (!list_.Select(file))
      return;
    playing_ = file;
    RestartLocked();
  }
  // Called only after the lock is released, and only while running.
  if (running())
    ClearFinished();
}

std::u16string CDorvineSource::PlayingFile() {
  base::AutoLock hold(lock_);
  // playing_ is empty from Starting until NextBlock hands out the first block; until then the
  // list's current file is reported.
  if (!playing_.empty())
    return playing_;
  const std::u16string* current = list_.Current();
  return current != nullptr ? *current : std::u16string();
}

void CDorvineSource::SetCycleType(int32_t mode) {
  base::AutoLock hold(lock_);
  list_.set_mode(mode);
}

void CDorvineSource::RestartLocked() {
  // Every decoding loop compares its generation with this one, so the increment is what interrupts
  // the file being decoded. Clearing list_over_ lets Decode pick up the list's current file again.
  ++generation_;
  list_over_ = false;
  fifo_.Clear(generation_);
}

uint64_t CDorvineSource::generation() {
  base::AutoLock hold(lock_);
  return generation_;
}

bool CDorvineSource::Starting() {
  {
    base::AutoLock hold(lock_);
    if (list_.size() == 0)
      return false;
    list_.RewindIfOver();
    playing_.clear();
    RestartLocked();
  }
  // Started after the lock is released, since Decode takes the same lock at once.
  decoder_.Start();
  return true;
}

void CDorvineSource::Stopped() {
  {
    base::AutoLock hold(lock_);
    // The generation is raised and the FIFO cleared before Join. A push blocked for room gives up
    // and DecodeOne leaves its loop, so the thread can finish and Join does not wait without end.
    ++generation_;
    fifo_.Clear(generation_);  // a push waiting for room gives up
  }
  decoder_.Stop();
  decoder_.Join();
}

void CDorvineSource::Decode() {
  // Files that failed one after the other; a file that plays or is interrupted resets the count.
  size_t failures_in_a_row = 0;
  while (!decoder_.IsStopped()) {
    std::u16string file;
    uint64_t generation = 0;
    {
      base::AutoLock hold(lock_);
      const std::u16string* current = list_.Current();
      if (current != nullptr && !list_over_)
        file = *current;
      else
        list_over_ = true;
      generation = generation_;
    }
    if (file.empty()) {
      decoder_.Nap(kPoll);  // over until a new selection or Start
      continue;
    }
    const bool played = DecodeOne(file, generation);
    // Example: in a list of three files that all fail, the third failure makes the count 3, which
    // is not below the size 3, so the list is over instead of being cycled again.
    failures_in_a_row = played ? 0 : failures_in_a_row + 1;
    base::AutoLock hold(lock_);
    if (generation != generation_)
      continue;  // a new selection or Stop: start over from the list's current file
    // A list where no file plays is over rather than retried without end.
    if (!list_.Advance() || failures_in_a_row >= list_.size())
      list_over_ = true;
  }
}

bool CDorvineSource::DecodeOne(const std::u16string& file, uint64_t generation) {
  const std::string path = Utf8(file);
  MediaLocation location;
  std::string why;
  if (!ResolveLocation(path, base::kNoSizeLimit, &location, &why)) {
    base::Log(base::kLogError, kComponent, "skipping " + base::MaskUrlSecrets(path) + ": " + why);
    return false;
  }
  // The sink is declared before the graph, so the graph is destroyed first, and its Close ends
  // every call into the sink before the sink goes away.
  TrackSink sink(&fifo_, file, generation);
  CMediaGraph::Options options;
  // No pictures and no clock sync: sound is decoded as fast as it goes, held back only by room in
  // the FIFO. The rate and channels follow the paced source, so the FIFO's bytes match its blocks.
  options.pictures = false;
  options.sync = false;
  options.sample_rate = sample_rate();
  options.channels = channels();
  options.component = kComponent;
  CMediaGraph graph(&sink, options);
  if (!graph.Open(location.uri, kOpenLimit, nullptr, &why) ||
      (graph.streams() & VELMORA_SOURCE_AUDIO) == 0) {
    base::Log(base::kLogError, kComponent,
              "skipping " + location.display + ": " + (why.empty() ? "no sound in it" : why));
    return false;
  }
  graph.Play();
  const auto began = std::chrono::steady_clock::now();
  bool silence_reported = false;
  // Also leaves when the generation changes; generation() reads it under the lock.
  while (!decoder_.IsStopped() && generation == this->generation()) {
    const CMediaGraph::Event event = graph.WaitEvent(kPoll, &why);
    if (event == CMediaGraph::Event::kEnd) {
      // A file cut short can open and end without a sample: played as nothing, but said.
      if (sink.bytes() == 0)
        base::Log(base::kLogWarning, kComponent,
                  location.display + ": no sound delivered before its end");
      // Two bytes per 16-bit sample: at 44100 Hz stereo that is 176400 bytes a second, so 1764000
      // bytes delivered count as 10000 ms played.
      const int64_t bytes_per_second = int64_t{2} * options.sample_rate * options.channels;
      ReportEarlyEnd(kComponent, location.display,
                     static_cast<int64_t>(sink.bytes()) * 1000 / bytes_per_second,
                     graph.DurationMs());
      return true;
    }
    if (!silence_reported && sink.bytes() == 0 &&
        std::chrono::steady_clock::now() - began >= kSilentWarning) {
      silence_reported = true;
      base::Log(base::kLogWarning, kComponent,
                location.display + ": no sound delivered within 5 s of starting");
    }
    if (event == CMediaGraph::Event::kError) {
      base::Log(base::kLogError, kComponent, "playing " + location.display + " failed: " + why);
      return false;
    }
  }
  return true;  // interrupted; the caller sees the new generation
}

bool CDorvineSource::NextBlock(uint8_t* block) {
  bool over = false;
  {
    base::AutoLock hold(lock_);
    over = list_over_;
  }
  std::u16string file;
  const size_t got = fifo_.Pop(block, kSoundBlockBytes, over, &file);
  if (got == 0)
    return false;
  if (got < static_cast<size_t>(kSoundBlockBytes))
    std::memset(block + got, 0, kSoundBlockBytes - got);  // the end of the music
  base::AutoLock hold(lock_);
  // playing_ becomes the file this block began in, which is how PlayingFile follows the music as
  // blocks run on into the next file.
  playing_ = file;
  return true;
}

bool CDorvineSource::Ended() {
  base::AutoLock hold(lock_);
  // Over only once the decoder has finished the list and every decoded byte has been handed out.
  return list_over_ && fifo_.size() == 0;
}

}  // namespace media
