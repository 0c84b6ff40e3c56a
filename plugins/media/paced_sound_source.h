// Copyright the Velmora authors.
// CPacedSoundSource: the instance behind a Dorvine.so or Ysolde.so handle, which decode sound
// ahead and pace it out themselves. A delivery thread hands out one 4096-byte block of 16-bit
// PCM in the sound format each time CBlockClock says one is due, into the same block queue the
// audio capture plug-in fills (CPcmBlockStore), from which the engine pulls. What the
// blocks hold comes from the derived source (NextBlock); when it says the sound is over the
// source is finished (IsFinished) until it has sound again (a new selection) or is started
// again.
//
// The sound format is fixed while running (SetAudioFormat applies at the next Start); the volume
// is stored for the mixer, which applies it.
//
// Threads: Start, Stop, Pause, the file list and the format on the host's thread; pulls,
// IsFinished and the volume from any thread; NextBlock and Ended on the delivery thread.

#ifndef PLUGINS_MEDIA_PACED_SOUND_SOURCE_H_
#define PLUGINS_MEDIA_PACED_SOUND_SOURCE_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/simple_thread.h"
#include "plugins/common/pcm_block_store.h"
#include "plugins/media/block_chunker.h"

namespace media {

class CPacedSoundSource {
 public:
  CPacedSoundSource() = default;
  virtual ~CPacedSoundSource();
  CPacedSoundSource(const CPacedSoundSource&) = delete;
  CPacedSoundSource& operator=(const CPacedSoundSource&) = delete;

  // Starts delivering (true; already running is success). Derived sources prepare in Starting.
  bool Start();
  // Stops delivering; returns once the delivery thread and the derived source have stopped.
  void Stop();
  bool running() const { return running_.load(); }
  bool finished() const { return finished_.load(); }
  // Holds the delivery where it is, or lets it go on.
  void TogglePause() { paused_.store(!paused_.load()); }

  virtual void AddFile(const std::u16string& file) = 0;
  virtual void DeleteFile(const std::u16string& file) = 0;
  virtual void SelectFile(const std::u16string& file) = 0;
  virtual std::u16string PlayingFile() = 0;
  virtual void SetCycleType(int32_t /*mode*/) {}

  void SetAudioFormat(int32_t sample_rate, int32_t bits_per_sample, int32_t channels);
  void GetAudioFormat(int32_t* sample_rate, int32_t* bits_per_sample, int32_t* channels) const;
  int sample_rate() const { return sample_rate_.load(); }
  int channels() const { return channels_.load(); }
  int32_t volume() const { return volume_.load(); }
  void set_volume(int32_t volume) { volume_.store(volume < 0 ? 0 : volume); }

  CPcmBlockStore& sound() { return sound_; }
  // Blocks handed out since the last Start (for tests).
  uint64_t delivered() const { return delivered_.load(); }

 protected:
  // Host's thread, before the delivery thread starts: false refuses the Start.
  virtual bool Starting() { return true; }
  // Host's thread, after the delivery thread has stopped.
  virtual void Stopped() {}
  // Delivery thread: fills |block| (kSoundBlockBytes) with the next block; false when none is
  // ready yet or the sound is over.
  virtual bool NextBlock(uint8_t* block) = 0;
  // Delivery thread: true once every block has been handed out. Called under finished_mutex_.
  virtual bool Ended() = 0;
  // Any thread, after the derived source has sound again (Ended turned false): not finished.
  // Must not be called under a lock Ended takes.
  void ClearFinished();

 private:
  class Delivery : public base::SimpleThread {
   public:
    explicit Delivery(CPacedSoundSource* owner) : owner_(owner) {}
    bool Nap(std::chrono::milliseconds ms) { return SleepUnlessStopped(ms); }

   private:
    void Run() override { owner_->Deliver(); }
    CPacedSoundSource* const owner_;
  };

  void Deliver();  // the delivery thread's body

  Delivery delivery_{this};
  std::atomic<bool> running_{false};
  // Held while the delivery thread decides that the sound is over and by ClearFinished, so that a
  // decision made before new sound came cannot outlast it.
  std::mutex finished_mutex_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int32_t> sample_rate_{44100};
  std::atomic<int32_t> channels_{2};
  std::atomic<int32_t> pending_rate_{44100};
  std::atomic<int32_t> pending_channels_{2};
  std::atomic<int32_t> volume_{100};
  std::atomic<uint64_t> delivered_{0};
  CPcmBlockStore sound_;
};

}  // namespace media

#endif  // PLUGINS_MEDIA_PACED_SOUND_SOURCE_H_
