// Copyright the Velmora authors.
// Mervex.so, the picture-effect plug-in: CreateInstance and AddSourceFile. With the shared
// picture exports (picture_exports.cc) these are every name the plug-in exports; each only checks
// and translates its arguments and calls the effect::CEffectSource behind the handle.

#include <memory>
#include <string>

#include "base/export_guard.h"
#include "base/utf16.h"
#include "plugins/effect/effect_source.h"
#include "plugins/picture/problem_report.h"
#include "velmora_plugin.h"

namespace {

constexpr char kPlugin[] = "Mervex";

bool FilePath(const char16_t* file, std::string* path) {
  if (file != nullptr && base::UTF16ToUTF8(base::U16View(file), path) && !path->empty())
    return true;
  picture::ReportProblem(kPlugin, "a file name that is empty or not valid UTF-16 is ignored");
  return false;
}

}  // namespace

extern "C" {

// The creation list's file is the effect; one that cannot be decoded refuses the source, so the
// adder reports its loading failure. An effect needs a file: an empty list is refused as well.
VELMORA_PLUGIN_EXPORT void* CreateInstance(const VelmoraFileList* files) {
  return base::Guarded<void*>(nullptr, [&]() -> void* {
    std::string path, error;
    if (files == nullptr || files->count < 1 || files->items == nullptr) {
      picture::ReportProblem(kPlugin, "no effect file given");
      return nullptr;
    }
    if (!FilePath(files->items[0], &path))
      return nullptr;
    std::unique_ptr<effect::CAnimation> animation = effect::CAnimation::Open(path, &error);
    if (animation == nullptr) {
      picture::ReportProblem(kPlugin, error);
      return nullptr;
    }
    return new effect::CEffectSource(std::move(animation));
  });
}

// Another file replaces the effect (the engine also passes the creation file again, which
// changes nothing); one that cannot be decoded is reported and the current effect stays.
VELMORA_PLUGIN_EXPORT void AddSourceFile(void* inst, const char16_t* file) {
  std::string path, error;
  if (inst == nullptr || !FilePath(file, &path))
    return;
  base::GuardedVoid([&] {
    if (!static_cast<effect::CEffectSource*>(inst)->Replace(path, &error))
      picture::ReportProblem(kPlugin, error + " (the current effect stays)");
  });
}

}  // extern "C"
