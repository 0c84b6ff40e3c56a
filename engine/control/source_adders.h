// Copyright the Velmora authors.
// velmora::SourceAdders: adding sources to the engine's tables and removing them, for the adder
// and remover exports of velmora_engine.h (codes as documented there and in result_codes.h). An
// adder loads the kind's plug-in (the engine's plug-in files) into a new CSource, and the table
// takes it; a remover takes the source off the compositor and the mixer first, so no worker uses
// it when it goes. Host thread only.
//
// Names are exact, case-sensitive UTF-16 keys. A null name is never found, and an adder given a
// null name or file refuses it.

#ifndef ENGINE_CONTROL_SOURCE_ADDERS_H_
#define ENGINE_CONTROL_SOURCE_ADDERS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "engine/control/source_table.h"
#include "engine/sources/plugin_files.h"
#include "engine/sources/source.h"

namespace velmora {

class Engine;

class SourceAdders {
 public:
  explicit SourceAdders(Engine& engine) : engine_(engine) {}
  SourceAdders(const SourceAdders&) = delete;
  SourceAdders& operator=(const SourceAdders&) = delete;

  int32_t AddVideoCaptureSource(const char16_t* name);
  int32_t AddVideoScreenSource(const char16_t* name,
                               int32_t a,
                               int32_t b,
                               int32_t c,
                               int32_t d,
                               int32_t e);
  int32_t AddVideoTavlin(const char16_t* name);
  int32_t AddVideoNetSource(const char16_t* name);
  int32_t AddVideoImageSource(const char16_t* name, const char16_t* file);
  int32_t AddMervex(const char16_t* name, const char16_t* file);
  int32_t AddSorrin(const char16_t* name);
  int32_t AddAudioTavlin(const char16_t* name, const char16_t* file);
  int32_t AddAudioNetSource(const char16_t* name);
  int32_t AddYsolde(const char16_t* name, const char16_t* file);

  int32_t DeleteVideoSource(const char16_t* name);
  int32_t DeleteScreenSource(const char16_t* name);
  int32_t DeleteAudioSource(const char16_t* name);
  int32_t DeleteVideoImageSource(const char16_t* name, const char16_t* file);
  int32_t DeleteAudioFile(const char16_t* name, const char16_t* file);

 private:
  // A new source from |kind|'s plug-in with |item| as the one element of its creation list (no
  // element when |item| is null); null when the plug-in did not load, with the loader's words in
  // |*load_error| when it is given.
  std::unique_ptr<CSource> MakeSource(PluginKind kind,
                                      const char16_t* item,
                                      std::string* load_error = nullptr);

  // AddVideoCaptureSource / AddSorrin: a |kind| capture source bound to the device whose
  // friendly name is |name| (the last match in id order), kept in |table|; |configure| binds and
  // formats it.
  template <typename Configure>
  int32_t AddCaptureSource(PluginKind kind,
                           SourceTable::Table& table,
                           const char16_t* name,
                           Configure configure);

  Engine& engine_;
};

}  // namespace velmora

#endif  // ENGINE_CONTROL_SOURCE_ADDERS_H_
