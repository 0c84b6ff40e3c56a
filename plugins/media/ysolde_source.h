// Copyright the Velmora authors.
// CYsoldeSource: the instance behind a Ysolde.so handle, a set of short sound effects. Each file
// is decoded whole into memory once, when it is added (the creation list's file at creation, so
// that a file that does not play fails there); Start plays the selected effect from its start
// (the first one added until SetPlayingFile selects another) and the source is finished at its
// end. The engine's PlayAudioEffect is Stop, SetPlayingFile, Start.
//
// Threads: as CPacedSoundSource; the effects and the selection are guarded by a lock.

#ifndef PLUGINS_MEDIA_YSOLDE_SOURCE_H_
#define PLUGINS_MEDIA_YSOLDE_SOURCE_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/lock.h"
#include "plugins/media/paced_sound_source.h"

namespace media {

class CYsoldeSource : public CPacedSoundSource {
 public:
  // Decodes |file| (UTF-16 path or address). Null, with the reason in the log, when it cannot.
  static std::unique_ptr<CYsoldeSource> Create(const std::u16string& file);
  ~CYsoldeSource() override;

  void AddFile(const std::u16string& file) override;
  void DeleteFile(const std::u16string& file) override;
  void SelectFile(const std::u16string& file) override;
  std::u16string PlayingFile() override;

 protected:
  bool Starting() override;
  bool NextBlock(uint8_t* block) override;
  bool Ended() override;

 private:
  CYsoldeSource() = default;
  // Decodes |file| at the current format; false when it does not play.
  bool Load(const std::u16string& file);

  base::Lock lock_;
  std::map<std::u16string, std::shared_ptr<const std::vector<uint8_t>>> effects_ GUARDED_BY(lock_);
  std::vector<std::u16string> order_ GUARDED_BY(lock_);  // in the order added
  std::u16string selected_ GUARDED_BY(lock_);
  std::shared_ptr<const std::vector<uint8_t>> playing_ GUARDED_BY(lock_);  // the effect played
  size_t position_ GUARDED_BY(lock_) = 0;                                  // bytes of it handed out
};

}  // namespace media

#endif  // PLUGINS_MEDIA_YSOLDE_SOURCE_H_
