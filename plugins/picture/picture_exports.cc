// Copyright the Velmora authors.
// The exports of the source plug-in contract that the picture plug-ins (Quilla.so, Mervex.so,
// Plexor.so) give the same meaning, built into each: the source type, the shared lifecycle and
// picture exports (export_trampolines.h) over the picture::PicturePlugin behind the handle, and
// the new-picture notification. CreateInstance belongs to each plug-in.

#include "plugins/common/export_trampolines.h"
#include "plugins/picture/picture_plugin.h"
#include "velmora_plugin.h"

extern "C" {

// Pictures only.
VELMORA_PLUGIN_EXPORT int32_t GetSourceType(void* /*inst*/) {
  return VELMORA_SOURCE_VIDEO;
}

VELMORA_LIFECYCLE_EXPORTS(picture::PicturePlugin)
VELMORA_PICTURE_EXPORTS(picture::PicturePlugin)

VELMORA_PLUGIN_EXPORT void SetPictureNotify(void* inst,
                                            VelmoraPictureNotify notify,
                                            void* context) {
  if (inst != nullptr)
    static_cast<picture::PicturePlugin*>(inst)->pictures().notifier().Set(notify, context);
}

}  // extern "C"
