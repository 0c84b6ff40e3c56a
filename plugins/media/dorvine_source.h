// Copyright the Velmora authors.
// CDorvineSource: the instance behind a Dorvine.so handle, music files played as a list
// (CPlayList, with the cycle modes documented there). A decoder thread decodes one file after the
// other, as fast as decoding goes, into a FIFO of about a second of PCM (CPcmFifo), so the next
// file is decoded while the current one still plays and blocks run on from one file into the
// next without a gap; the paced delivery of CPacedSoundSource hands the blocks out. The music is
// finished when a once-through list has played out.
//
// SetPlayingFile plays the given listed file from its start at once (what was decoded ahead is
// dropped), also after the music was over. Start plays the list from the current file's start (from
// the first file when it was over); a file that does not play is skipped with its reason in the
// log.
//
// Threads: as CPacedSoundSource, plus the decoder thread between Start and Stop; the list and
// the generation are guarded by a lock, which is never held while decoding.

#ifndef PLUGINS_MEDIA_DORVINE_SOURCE_H_
#define PLUGINS_MEDIA_DORVINE_SOURCE_H_

#include <memory>
#include <string>

#include "base/lock.h"
#include "base/simple_thread.h"
#include "plugins/media/paced_sound_source.h"
#include "plugins/media/pcm_fifo.h"
#include "plugins/media/play_list.h"

namespace media {

class CDorvineSource : public CPacedSoundSource {
 public:
  // A music source for |file| (UTF-16 path or address), which must hold sound; null, with the
  // reason in the log, otherwise. The file is not listed yet: the adder adds it.
  static std::unique_ptr<CDorvineSource> Create(const std::u16string& file);
  ~CDorvineSource() override;

  void AddFile(const std::u16string& file) override;
  void DeleteFile(const std::u16string& file) override;
  void SelectFile(const std::u16string& file) override;
  std::u16string PlayingFile() override;
  void SetCycleType(int32_t mode) override;

 protected:
  bool Starting() override;
  void Stopped() override;
  bool NextBlock(uint8_t* block) override;
  bool Ended() override;

 private:
  class Decoder : public base::SimpleThread {
   public:
    explicit Decoder(CDorvineSource* owner) : owner_(owner) {}
    bool Nap(std::chrono::milliseconds ms) { return SleepUnlessStopped(ms); }

   private:
    void Run() override { owner_->Decode(); }
    CDorvineSource* const owner_;
  };

  CDorvineSource();
  void Decode();  // the decoder thread's body
  // Decodes |file| into the FIFO for |generation| until its end (true), a failure (false, with
  // the reason in the log), a new generation or Stop.
  bool DecodeOne(const std::u16string& file, uint64_t generation);
  // Drops what was decoded ahead and makes the decoder start over from the list's current file.
  void RestartLocked() EXCLUSIVE_LOCKS_REQUIRED(lock_);
  uint64_t generation();

  base::Lock lock_;
  CPlayList list_ GUARDED_BY(lock_);
  uint64_t generation_ GUARDED_BY(lock_) = 0;
  bool list_over_ GUARDED_BY(lock_) = false;  // the decoder has decoded the last file of the list
  std::u16string playing_ GUARDED_BY(lock_);  // the file the last block handed out began in
  CPcmFifo fifo_;
  Decoder decoder_{this};
};

}  // namespace media

#endif  // PLUGINS_MEDIA_DORVINE_SOURCE_H_
