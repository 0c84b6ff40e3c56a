// Copyright the Velmora authors.
// CPlayList: the music plug-in's list of files and which one plays, with its cycle modes, the
// values the host passes through SetCycleType:
//   0 (kOnce)      the list once through, in order, then the music is over (the default)
//   1 (kRepeatOne) the current file again and again
//   2 (kRepeatAll) the list in order, from the first again after the last
//   3 (kShuffle)   a file picked at random after each one, never the same one twice in a row
//                  when the list has more than one, without end
// Other values count as kOnce.
//
// Plain single-threaded code; the music source guards it with its lock.

#ifndef PLUGINS_MEDIA_PLAY_LIST_H_
#define PLUGINS_MEDIA_PLAY_LIST_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace media {

class CPlayList {
 public:
  enum CycleMode : int32_t { kOnce = 0, kRepeatOne = 1, kRepeatAll = 2, kShuffle = 3 };

  explicit CPlayList(uint32_t shuffle_seed = 5489u) : random_(shuffle_seed) {}

  // Appends |file|; false (no change) when it is already listed.
  bool Add(const std::u16string& file);
  // Takes |file| out; the file after it becomes the current one when it was. False when absent.
  bool Remove(const std::u16string& file);
  // Makes |file| the current one (and the list no longer over); false when it is not listed.
  bool Select(const std::u16string& file);

  void set_mode(int32_t mode) { mode_ = mode; }
  int32_t mode() const { return mode_; }

  // The file to play now; null when the list is empty or over.
  const std::u16string* Current() const;
  // The current file has ended: moves to the next one by the mode. False when the list is now
  // over (kOnce after the last file) or empty.
  bool Advance();
  // Starts the list over from the first file when it is over.
  void RewindIfOver();

  size_t size() const { return files_.size(); }
  const std::vector<std::u16string>& files() const { return files_; }

 private:
  std::vector<std::u16string> files_;
  size_t current_ = 0;  // == files_.size() when over
  int32_t mode_ = kOnce;
  std::mt19937 random_;
};

}  // namespace media

#endif  // PLUGINS_MEDIA_PLAY_LIST_H_
