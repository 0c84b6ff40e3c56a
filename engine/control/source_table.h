// Copyright the Velmora authors.
// velmora::SourceTable: the engine's two source tables (video and audio), names to the loaded
// sources they own. Keys are exact, case-sensitive UTF-16 code unit sequences, iterated in key
// order; one name may be in both tables at once. An entry may hold no source (a name without a
// loaded source: the exports' VELMORA_SOURCE_NULL_ENTRY). Sources the screen adder's remover
// forgets stay loaded here until the table goes (DeleteScreenSource).
//
// Owns every source in it: taking one out hands its ownership on, and what is left is unloaded
// when the table goes. The compositor and the mixer hold plain pointers to sources placed with
// them; the engine takes a source off them before it leaves the table. Host thread only.

#ifndef ENGINE_CONTROL_SOURCE_TABLE_H_
#define ENGINE_CONTROL_SOURCE_TABLE_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sources/source.h"

namespace velmora {

class SourceTable {
 public:
  using Table = std::map<std::u16string, std::unique_ptr<CSource>>;

  // An entry looked up by name: found (possibly without a source) or not.
  struct Entry {
    bool found = false;
    CSource* source = nullptr;
  };

  SourceTable();
  ~SourceTable();
  SourceTable(const SourceTable&) = delete;
  SourceTable& operator=(const SourceTable&) = delete;

  Table& video() { return video_; }
  Table& audio() { return audio_; }

  // Lookups; a null |name| is never found.
  static Entry Lookup(const Table& table, const char16_t* name);
  CSource* FindVideo(const char16_t* name) const { return Lookup(video_, name).source; }
  CSource* FindAudio(const char16_t* name) const { return Lookup(audio_, name).source; }
  // The video table, then (only for a name not found there) the audio table; and the other way.
  Entry LookupVideoThenAudio(const char16_t* name) const;
  Entry LookupAudioThenVideo(const char16_t* name) const;

  // Takes |name| out of |table|; its source (null when absent) now belongs to the caller.
  static std::unique_ptr<CSource> Take(Table& table, const char16_t* name);
  // Keeps |source| loaded, out of both tables, for as long as the table lives.
  void Forget(std::unique_ptr<CSource> source);

 private:
  Table video_;
  Table audio_;
  std::vector<std::unique_ptr<CSource>> forgotten_;
};

}  // namespace velmora

#endif  // ENGINE_CONTROL_SOURCE_TABLE_H_
