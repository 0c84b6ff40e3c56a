// Copyright the Velmora authors.
// The exports of the source plug-in contract that the picture plug-ins (Quilla.so, Mervex.so,
// Plexor.so) give the same meaning, built into each: the source type, Destroy, start and stop,
// the format, the stored layer type and the picture pulls. Each translates its arguments and
// calls the picture::PicturePlugin behind the handle; CreateInstance belongs to each plug-in.

#include "base/export_guard.h"
#include "plugins/picture/picture_plugin.h"
#include "velmora_plugin.h"

namespace {

picture::PicturePlugin* Cast(void* inst) {
  return static_cast<picture::PicturePlugin*>(inst);
}

}  // namespace

extern "C" {

// Pictures only.
VELMORA_PLUGIN_EXPORT int32_t GetSourceType(void* /*inst*/) {
  return VELMORA_SOURCE_VIDEO;
}

VELMORA_PLUGIN_EXPORT void Destroy(void* inst) {
  base::GuardedVoid([&] { delete Cast(inst); });
}

VELMORA_PLUGIN_EXPORT bool Start(void* inst) {
  return inst != nullptr && base::Guarded(false, [&] { return Cast(inst)->Start(); });
}

VELMORA_PLUGIN_EXPORT void Stop(void* inst) {
  if (inst != nullptr)
    base::GuardedVoid([&] { Cast(inst)->Stop(); });
}

VELMORA_PLUGIN_EXPORT bool IsRunning(void* inst) {
  return inst != nullptr && Cast(inst)->pictures().running();
}

VELMORA_PLUGIN_EXPORT void SetVideoFormat(void* inst, int32_t width, int32_t height, int32_t rate) {
  if (inst != nullptr)
    base::GuardedVoid([&] { Cast(inst)->SetVideoFormat(width, height, rate); });
}

VELMORA_PLUGIN_EXPORT void GetVideoFormat(void* inst,
                                          int32_t* width,
                                          int32_t* height,
                                          int32_t* rate) {
  if (inst != nullptr)
    Cast(inst)->pictures().GetFormat(width, height, rate);
}

VELMORA_PLUGIN_EXPORT int32_t GetVideoLayerType(void* inst) {
  return inst != nullptr ? Cast(inst)->pictures().layer()
                         : static_cast<int32_t>(VELMORA_LAYER_NONE);
}

VELMORA_PLUGIN_EXPORT void SetVideoLayerType(void* inst,
                                             int32_t layer,
                                             int32_t /*unused*/,
                                             float /*unused2*/) {
  if (inst != nullptr)
    Cast(inst)->pictures().set_layer(layer);
}

VELMORA_PLUGIN_EXPORT bool GetOneImage(void* inst,
                                       uint32_t* timestamp,
                                       int32_t* bits_per_pixel,
                                       uint8_t** buffer,
                                       int32_t* size,
                                       uint32_t max_age_ms) {
  return inst != nullptr && base::Guarded(false, [&] {
           return Cast(inst)->pictures().Pull(timestamp, bits_per_pixel, buffer, size, max_age_ms);
         });
}

VELMORA_PLUGIN_EXPORT void SetPictureNotify(void* inst,
                                            VelmoraPictureNotify notify,
                                            void* context) {
  if (inst != nullptr)
    Cast(inst)->pictures().notifier().Set(notify, context);
}

// The host's preview reads the same pictures; the ring keeps each reader's place.
VELMORA_PLUGIN_EXPORT bool GetDisplayImage(void* inst,
                                           uint32_t* timestamp,
                                           int32_t* bits_per_pixel,
                                           uint8_t** buffer,
                                           int32_t* size,
                                           uint32_t max_age_ms) {
  return GetOneImage(inst, timestamp, bits_per_pixel, buffer, size, max_age_ms);
}

}  // extern "C"
