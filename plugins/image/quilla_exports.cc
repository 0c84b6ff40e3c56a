// Copyright the Velmora authors.
// Quilla.so, the still-image plug-in: CreateInstance and the file-list exports. With the shared
// picture exports (picture_exports.cc) these are every name the plug-in exports; each only checks
// and translates its arguments and calls the image::CImageSource behind the handle.

#include <memory>
#include <string>

#include "base/export_guard.h"
#include "base/utf16.h"
#include "plugins/image/image_source.h"
#include "plugins/picture/problem_report.h"
#include "velmora_plugin.h"

namespace {

constexpr char kPlugin[] = "Quilla";

image::CImageSource* Cast(void* inst) {
  return static_cast<image::CImageSource*>(inst);
}

// |file| as UTF-8; false (reported) for a null or unconvertible name.
bool FilePath(const char16_t* file, std::string* path) {
  if (file != nullptr && base::UTF16ToUTF8(base::U16View(file), path) && !path->empty())
    return true;
  picture::ReportProblem(kPlugin, "a file name that is empty or not valid UTF-16 is ignored");
  return false;
}

}  // namespace

extern "C" {

// The creation list's file must decode: a source that cannot show its picture is refused, so the
// adder reports its loading failure. An empty list makes an instance with an empty list.
VELMORA_PLUGIN_EXPORT void* CreateInstance(const VelmoraFileList* files) {
  return base::Guarded<void*>(nullptr, [&]() -> void* {
    auto inst = std::make_unique<image::CImageSource>();
    if (files != nullptr && files->count > 0 && files->items != nullptr) {
      std::string path, error;
      if (!FilePath(files->items[0], &path))
        return nullptr;
      if (!inst->Add(path, &error)) {
        picture::ReportProblem(kPlugin, error);
        return nullptr;
      }
    }
    return inst.release();
  });
}

// A file that cannot be decoded is left out of the list and reported.
VELMORA_PLUGIN_EXPORT void AddSourceFile(void* inst, const char16_t* file) {
  std::string path, error;
  if (inst == nullptr || !FilePath(file, &path))
    return;
  base::GuardedVoid([&] {
    if (!Cast(inst)->Add(path, &error))
      picture::ReportProblem(kPlugin, error + " (left out of the list)");
  });
}

VELMORA_PLUGIN_EXPORT void DeleteSourceFile(void* inst, const char16_t* file) {
  std::string path;
  if (inst != nullptr && FilePath(file, &path))
    base::GuardedVoid([&] { Cast(inst)->Remove(path); });
}

// Shows |file|; a file not in the list is added first when it decodes, else reported.
VELMORA_PLUGIN_EXPORT void SetPlayingFile(void* inst, const char16_t* file) {
  std::string path, error;
  if (inst == nullptr || !FilePath(file, &path))
    return;
  base::GuardedVoid([&] {
    if (!Cast(inst)->Select(path, &error))
      picture::ReportProblem(kPlugin, error + " (the shown picture stays)");
  });
}

// The file shown, at most VELMORA_DEVICE_TEXT_CAPACITY units with the terminator; empty when the
// list is empty.
VELMORA_PLUGIN_EXPORT void GetPlayingFile(void* inst, char16_t* out) {
  if (inst == nullptr || out == nullptr)
    return;
  base::GuardedVoid([&] {
    base::U16CopyTerminated(base::UTF8ToUTF16(Cast(inst)->shown_path()), out,
                            VELMORA_DEVICE_TEXT_CAPACITY);
  });
}

// 0 or less: the selected picture only; above 0: a slideshow, each picture shown for |mode|
// milliseconds.
VELMORA_PLUGIN_EXPORT void SetCycleType(void* inst, int32_t mode) {
  if (inst != nullptr)
    base::GuardedVoid([&] { Cast(inst)->SetSlideshow(mode); });
}

}  // extern "C"
