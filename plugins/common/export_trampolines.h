// Copyright the Velmora authors.
// The exports of the source plug-in contract that the plug-ins built on CPictureSource and
// CPcmBlockStore (the picture plug-ins Quilla, Mervex, Plexor; the media plug-ins Tavlin, Dorvine,
// Ysolde) give the same meaning: written once, as templates over the plug-in's instance type,
// and defined in a plug-in by the group macros below (inside its extern "C" block). Each export
// checks its handle and pointers, translates, and calls the instance; a null handle or pointer
// gets the failure result, and no exception crosses.
//
// What an instance type offers for each group:
//   lifecycle  bool Start(); void Stop(); bool running() const; deleted by Destroy
//   pictures   void SetVideoFormat(int32_t, int32_t, int32_t); CPictureSource& pictures()
//   sound      bool finished() const; void GetAudioFormat(int32_t*, int32_t*, int32_t*) const;
//              void SetAudioFormat(int32_t, int32_t, int32_t); CPcmBlockStore& sound();
//              int32_t volume() const; void set_volume(int32_t); bool running() const
//
// Each group's names are listed once (export_groups.h): the group macro checks at compile time
// that every name it defines has the contract's type, and velmora_plugin() reads the same lists
// for the plug-ins' version scripts (its export test compares them with the built library).
//
// Threads: as the contract says for each function; the instance types lock what they share.

#ifndef PLUGINS_COMMON_EXPORT_TRAMPOLINES_H_
#define PLUGINS_COMMON_EXPORT_TRAMPOLINES_H_

#include <type_traits>

#include "base/export_guard.h"
#include "base/tick_count.h"
#include "plugins/common/export_groups.h"
#include "velmora_plugin.h"

namespace plugin_exports {

template <typename Instance>
Instance* Cast(void* inst) {
  return static_cast<Instance*>(inst);
}

// ---- lifecycle ----

template <typename Instance>
void Destroy(void* inst) {
  base::GuardedVoid([&] { delete Cast<Instance>(inst); });
}

template <typename Instance>
bool Start(void* inst) {
  return inst != nullptr && base::Guarded(false, [&] { return Cast<Instance>(inst)->Start(); });
}

template <typename Instance>
void Stop(void* inst) {
  if (inst != nullptr)
    base::GuardedVoid([&] { Cast<Instance>(inst)->Stop(); });
}

template <typename Instance>
bool IsRunning(void* inst) {
  return inst != nullptr && Cast<Instance>(inst)->running();
}

// ---- pictures ----

template <typename Instance>
void SetVideoFormat(void* inst, int32_t width, int32_t height, int32_t rate) {
  if (inst != nullptr)
    base::GuardedVoid([&] { Cast<Instance>(inst)->SetVideoFormat(width, height, rate); });
}

template <typename Instance>
void GetVideoFormat(void* inst, int32_t* width, int32_t* height, int32_t* rate) {
  if (inst != nullptr)
    Cast<Instance>(inst)->pictures().GetFormat(width, height, rate);
}

template <typename Instance>
int32_t GetVideoLayerType(void* inst) {
  return inst != nullptr ? Cast<Instance>(inst)->pictures().layer()
                         : static_cast<int32_t>(VELMORA_LAYER_NONE);
}

template <typename Instance>
void SetVideoLayerType(void* inst, int32_t layer) {
  if (inst != nullptr)
    Cast<Instance>(inst)->pictures().set_layer(layer);
}

// GetOneImage and GetDisplayImage alike: the host's preview reads the same pictures, and the
// ring keeps each reader's place.
template <typename Instance>
bool PullPicture(void* inst,
                 uint32_t* timestamp,
                 int32_t* bits_per_pixel,
                 uint8_t** buffer,
                 int32_t* size,
                 uint32_t max_age_ms) {
  return inst != nullptr && base::Guarded(false, [&] {
           return Cast<Instance>(inst)->pictures().Pull(timestamp, bits_per_pixel, buffer, size,
                                                        max_age_ms);
         });
}

// ---- sound ----

template <typename Instance>
bool IsFinished(void* inst) {
  return inst != nullptr && Cast<Instance>(inst)->finished();
}

template <typename Instance>
void GetAudioFormat(void* inst, int32_t* sample_rate, int32_t* bits_per_sample, int32_t* channels) {
  if (inst != nullptr)
    Cast<Instance>(inst)->GetAudioFormat(sample_rate, bits_per_sample, channels);
}

template <typename Instance>
void SetAudioFormat(void* inst, int32_t sample_rate, int32_t bits_per_sample, int32_t channels) {
  if (inst != nullptr) {
    base::GuardedVoid(
        [&] { Cast<Instance>(inst)->SetAudioFormat(sample_rate, bits_per_sample, channels); });
  }
}

template <typename Instance>
bool GetAudioBuffer(void* inst,
                    uint32_t* timestamp,
                    uint8_t** buffer,
                    int32_t* size,
                    uint32_t max_age_ms) {
  if (inst == nullptr || timestamp == nullptr || buffer == nullptr || size == nullptr ||
      !Cast<Instance>(inst)->running())
    return false;
  return Cast<Instance>(inst)->sound().TakeBuffer(base::TickCount(), timestamp, *buffer, size,
                                                  max_age_ms);
}

template <typename Instance>
int32_t GetAudioVolume(void* inst) {
  return inst != nullptr ? Cast<Instance>(inst)->volume() : 0;
}

template <typename Instance>
void SetAudioVolume(void* inst, int32_t volume) {
  if (inst != nullptr)
    Cast<Instance>(inst)->set_volume(volume);
}

}  // namespace plugin_exports

// Checks, after a group's definitions, that |name| has exactly the contract's type.
#define VELMORA_ASSERT_CONTRACT_TYPE(name)                   \
  static_assert(std::is_same_v<decltype(&::name), name##Fn>, \
                #name ": the export's type differs from the contract's");

#define VELMORA_LIFECYCLE_EXPORTS(Instance)           \
  VELMORA_PLUGIN_EXPORT void Destroy(void* inst) {    \
    plugin_exports::Destroy<Instance>(inst);          \
  }                                                   \
  VELMORA_PLUGIN_EXPORT bool Start(void* inst) {      \
    return plugin_exports::Start<Instance>(inst);     \
  }                                                   \
  VELMORA_PLUGIN_EXPORT void Stop(void* inst) {       \
    plugin_exports::Stop<Instance>(inst);             \
  }                                                   \
  VELMORA_PLUGIN_EXPORT bool IsRunning(void* inst) {  \
    return plugin_exports::IsRunning<Instance>(inst); \
  }                                                   \
  VELMORA_LIFECYCLE_EXPORT_NAMES(VELMORA_ASSERT_CONTRACT_TYPE)

#define VELMORA_PICTURE_EXPORTS(Instance)                                                          \
  VELMORA_PLUGIN_EXPORT void SetVideoFormat(void* inst, int32_t width, int32_t height,             \
                                            int32_t rate) {                                        \
    plugin_exports::SetVideoFormat<Instance>(inst, width, height, rate);                           \
  }                                                                                                \
  VELMORA_PLUGIN_EXPORT void GetVideoFormat(void* inst, int32_t* width, int32_t* height,           \
                                            int32_t* rate) {                                       \
    plugin_exports::GetVideoFormat<Instance>(inst, width, height, rate);                           \
  }                                                                                                \
  VELMORA_PLUGIN_EXPORT int32_t GetVideoLayerType(void* inst) {                                    \
    return plugin_exports::GetVideoLayerType<Instance>(inst);                                      \
  }                                                                                                \
  VELMORA_PLUGIN_EXPORT void SetVideoLayerType(void* inst, int32_t layer, int32_t /*unused*/,      \
                                               float /*unused2*/) {                                \
    plugin_exports::SetVideoLayerType<Instance>(inst, layer);                                      \
  }                                                                                                \
  VELMORA_PLUGIN_EXPORT bool GetOneImage(void* inst, uint32_t* timestamp, int32_t* bits_per_pixel, \
                                         uint8_t** buffer, int32_t* size, uint32_t max_age_ms) {   \
    return plugin_exports::PullPicture<Instance>(inst, timestamp, bits_per_pixel, buffer, size,    \
                                                 max_age_ms);                                      \
  }                                                                                                \
  VELMORA_PLUGIN_EXPORT bool GetDisplayImage(void* inst, uint32_t* timestamp,                      \
                                             int32_t* bits_per_pixel, uint8_t** buffer,            \
                                             int32_t* size, uint32_t max_age_ms) {                 \
    return plugin_exports::PullPicture<Instance>(inst, timestamp, bits_per_pixel, buffer, size,    \
                                                 max_age_ms);                                      \
  }                                                                                                \
  VELMORA_PICTURE_EXPORT_NAMES(VELMORA_ASSERT_CONTRACT_TYPE)

#define VELMORA_SOUND_EXPORTS(Instance)                                                         \
  VELMORA_PLUGIN_EXPORT bool IsFinished(void* inst) {                                           \
    return plugin_exports::IsFinished<Instance>(inst);                                          \
  }                                                                                             \
  VELMORA_PLUGIN_EXPORT void GetAudioFormat(void* inst, int32_t* sample_rate,                   \
                                            int32_t* bits_per_sample, int32_t* channels) {      \
    plugin_exports::GetAudioFormat<Instance>(inst, sample_rate, bits_per_sample, channels);     \
  }                                                                                             \
  VELMORA_PLUGIN_EXPORT void SetAudioFormat(void* inst, int32_t sample_rate,                    \
                                            int32_t bits_per_sample, int32_t channels) {        \
    plugin_exports::SetAudioFormat<Instance>(inst, sample_rate, bits_per_sample, channels);     \
  }                                                                                             \
  VELMORA_PLUGIN_EXPORT bool GetAudioBuffer(void* inst, uint32_t* timestamp, uint8_t** buffer,  \
                                            int32_t* size, uint32_t max_age_ms) {               \
    return plugin_exports::GetAudioBuffer<Instance>(inst, timestamp, buffer, size, max_age_ms); \
  }                                                                                             \
  VELMORA_PLUGIN_EXPORT int32_t GetAudioVolume(void* inst) {                                    \
    return plugin_exports::GetAudioVolume<Instance>(inst);                                      \
  }                                                                                             \
  VELMORA_PLUGIN_EXPORT void SetAudioVolume(void* inst, int32_t volume) {                       \
    plugin_exports::SetAudioVolume<Instance>(inst, volume);                                     \
  }                                                                                             \
  VELMORA_SOUND_EXPORT_NAMES(VELMORA_ASSERT_CONTRACT_TYPE)

#endif  // PLUGINS_COMMON_EXPORT_TRAMPOLINES_H_
