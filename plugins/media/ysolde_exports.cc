// Copyright the Velmora authors.
// Ysolde.so: sound effects. CreateInstance decodes the creation list's file, so that a file that
// does not play fails the adder; the other exports are the paced sound plug-ins' shared ones.

#include "base/export_guard.h"
#include "base/utf16.h"
#include "plugins/media/ysolde_source.h"
#include "velmora_plugin.h"

extern "C" {

VELMORA_PLUGIN_EXPORT void* CreateInstance(const VelmoraFileList* files) {
  if (files == nullptr || files->count < 1 || files->items == nullptr || files->items[0] == nullptr)
    return nullptr;
  return base::Guarded(static_cast<void*>(nullptr), [&]() -> void* {
    return media::CYsoldeSource::Create(std::u16string(base::U16View(files->items[0]))).release();
  });
}

}  // extern "C"
