// Copyright the Velmora authors.

#include "engine/control/source_table.h"

#include <utility>

namespace velmora {

SourceTable::SourceTable() = default;
SourceTable::~SourceTable() = default;

// A name whose slot holds no source is found with a null source, so callers must test found, not
// the pointer, to tell it from an absent name.
SourceTable::Entry SourceTable::Lookup(const Table& table, const char16_t* name) {
  if (name == nullptr)
    return {};
  auto it = table.find(name);
  if (it == table.end())
    return {};
  return {true, it->second.get()};
}

// A video entry without a source still wins over a loaded audio one; the audio table is tried only
// when video has no entry.
SourceTable::Entry SourceTable::LookupVideoThenAudio(const char16_t* name) const {
  const Entry entry = Lookup(video_, name);
  return entry.found ? entry : Lookup(audio_, name);
}

SourceTable::Entry SourceTable::LookupAudioThenVideo(const char16_t* name) const {
  const Entry entry = Lookup(audio_, name);
  return entry.found ? entry : Lookup(video_, name);
}

std::unique_ptr<CSource> SourceTable::Take(Table& table, const char16_t* name) {
  if (name == nullptr)
    return nullptr;
  auto it = table.find(name);
  if (it == table.end())
    return nullptr;
  // Moved out before erase, because erasing the slot while it still owns the source would destroy
  // it.
  std::unique_ptr<CSource> source = std::move(it->second);
  table.erase(it);
  return source;
}

void SourceTable::Forget(std::unique_ptr<CSource> source) {
  if (source != nullptr)
    forgotten_.push_back(std::move(source));
}

}  // namespace velmora
