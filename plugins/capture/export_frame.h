// Copyright the Velmora authors.
// The export frame both capture plug-ins share: the common start/stop operations on an instance
// record, the timestamp file, device list and device id handling, and CAPTURE_FRAME_EXPORTS,
// which defines the exports whose meaning is the same for either plug-in. The instance records
// (KadrioInstance, SorrinInstance) each hold |device| and |graph| (made when the record is),
// |device_id|, |running| and the fade pair |fade1|, |fade2|; the operations below work on either.
// The exports with fixed answers that no capture device gives a meaning to live in
// stub_exports.cc, built into each plug-in.
//
// Every function here runs on a host thread.

#ifndef PLUGINS_CAPTURE_EXPORT_FRAME_H_
#define PLUGINS_CAPTURE_EXPORT_FRAME_H_

#include <atomic>
#include <memory>
#include <string>

#include "base/export_guard.h"
#include "base/utf16.h"
#include "plugins/capture/devices.h"
#include "plugins/common/gst_support.h"
#include "velmora_plugin.h"

namespace capture {

// Counts the live instances of one plug-in. The module's process-wide state (device list, pacing
// schedule, timestamp counter) lives as long as the module is loaded, and the engine loads a
// plug-in once per instance it makes. Since a plug-in is never unloaded here (GStreamer must stay
// mapped), the state is started afresh when the last instance goes, as an unload would do: a
// device plugged in meanwhile is then seen by the next device query.
class ModuleLifetime {
 public:
  explicit ModuleLifetime(void (*reset)()) : reset_(reset) {}
  void InstanceCreated() { live_.fetch_add(1); }
  void InstanceDestroyed() {
    if (live_.fetch_sub(1) == 1)
      reset_();
  }

 private:
  void (*const reset_)();
  std::atomic<int> live_{0};
};

// CreateInstance: a new record (its device object and graph with it), counted in |module|.
template <typename Instance>
void* CreateInstance(ModuleLifetime& module) {
  return base::Guarded<void*>(nullptr, [&] {
    auto inst = std::make_unique<Instance>();
    module.InstanceCreated();
    return static_cast<void*>(inst.release());
  });
}

// Destroy: the graph (and its streaming thread) goes before the device object and the record.
template <typename Instance>
void DestroyInstance(void* handle, ModuleLifetime& module) {
  base::GuardedVoid([&] {
    std::unique_ptr<Instance> inst(static_cast<Instance*>(handle));
    if (!inst)
      return;
    inst->graph.reset();
    inst.reset();
    module.InstanceDestroyed();
  });
}

// Start: already running is success; otherwise build, run and mark running.
template <typename Instance>
bool StartInstance(Instance* inst) {
  if (inst->running.load())
    return true;
  if (inst->graph->Build() != 0)
    return false;
  // A graph that will not play is a failed start, not a running source without pictures.
  if (!inst->graph->Run())
    return false;
  inst->running.store(true);
  return true;
}

// Stop: stops the graph when running (blocking until the streaming thread is out); the running
// flag is cleared either way.
template <typename Instance>
void StopInstance(Instance* inst) {
  if (inst->running.load())
    inst->graph->Stop();
  inst->running.store(false);
}

// Device binding: stores the id in the device object and the record, points the graph at the
// device object and binds the id to a source element (null when no such device).
template <typename Instance>
void BindInstance(Instance* inst, const VelmoraDeviceId* id, DeviceCategory category) {
  std::u16string text;
  if (id->text != nullptr && id->length > 0)
    text.assign(id->text, static_cast<size_t>(id->length));
  inst->device->id = text;
  inst->device_id = text;
  inst->graph->set_device(inst->device.get());
  inst->graph->SetSource(BindDevice(category, text));
}

// SetTimestampFlag: a new file at |path| (when it converts and opens) and the flag.
template <typename Instance>
void SetTimestampFile(Instance* inst, bool flag, const char16_t* path) {
  std::string utf8;
  const bool have_path = path != nullptr && base::UTF16ToUTF8(base::U16View(path), &utf8);
  inst->graph->grabber_callback()->timestamp_marker().SetFile(flag, have_path ? &utf8 : nullptr);
}

// Set/Get of the fade pair the engine stores in the record.
template <typename Instance>
void SetFadeParam(void* handle, int32_t value1, int32_t value2) {
  if (Instance* inst = static_cast<Instance*>(handle)) {
    inst->fade1 = value1;
    inst->fade2 = value2;
  }
}
template <typename Instance>
void GetFadeParam(void* handle, int32_t* value1, int32_t* value2) {
  if (Instance* inst = static_cast<Instance*>(handle)) {
    if (value1 != nullptr)
      *value1 = inst->fade1;
    if (value2 != nullptr)
      *value2 = inst->fade2;
  }
}

// Copies a device entry into the engine's two buffers (VELMORA_DEVICE_TEXT_CAPACITY units each).
inline void CopyDeviceEntry(const std::u16string& id,
                            const std::u16string& name,
                            char16_t* out_id,
                            char16_t* out_name) {
  base::U16CopyTerminated(id, out_id, VELMORA_DEVICE_TEXT_CAPACITY);
  base::U16CopyTerminated(name, out_name, VELMORA_DEVICE_TEXT_CAPACITY);
}

// The number of devices in |list|; 0 when enumeration throws.
inline int32_t DeviceCount(DeviceList& list) {
  return base::Guarded<int32_t>(0, [&] { return list.Count(); });
}

// Entry |index| of |list| into the engine's two buffers; both buffers untouched when there is no
// such entry.
inline void DeviceName(DeviceList& list, int32_t index, char16_t* out_id, char16_t* out_name) {
  if (out_id == nullptr || out_name == nullptr)
    return;
  base::GuardedVoid([&] {
    std::u16string id, name;
    if (list.Entry(index, &id, &name))
      CopyDeviceEntry(id, name, out_id, out_name);
  });
}

// SetVideoDevice / SetAudioDevice: binds the instance to the device |id| names.
template <typename Instance>
void SetDevice(void* handle, const VelmoraDeviceId* id, DeviceCategory category) {
  if (handle == nullptr || id == nullptr)
    return;
  base::GuardedVoid([&] { BindInstance(static_cast<Instance*>(handle), id, category); });
}

}  // namespace capture

// Defines, inside extern "C", the exports both capture plug-ins give the same meaning: the
// source kind, the instance's life, start and stop, and the timestamp file. |Instance| is the
// plug-in's record type, |source_type| its VELMORA_SOURCE_* kind and |module| an expression
// naming its capture::ModuleLifetime.
#define CAPTURE_FRAME_EXPORTS(Instance, source_type, module)                                 \
  VELMORA_PLUGIN_EXPORT int32_t GetSourceType(void* /*inst*/) {                              \
    return source_type;                                                                      \
  }                                                                                          \
  VELMORA_PLUGIN_EXPORT void* CreateInstance(const VelmoraFileList* /*files*/) {             \
    return capture::CreateInstance<Instance>(module);                                        \
  }                                                                                          \
  VELMORA_PLUGIN_EXPORT void Destroy(void* inst) {                                           \
    capture::DestroyInstance<Instance>(inst, module);                                        \
  }                                                                                          \
  VELMORA_PLUGIN_EXPORT bool Start(void* inst) {                                             \
    return inst != nullptr && base::Guarded(false, [&] {                                     \
             return capture::StartInstance(static_cast<Instance*>(inst));                    \
           });                                                                               \
  }                                                                                          \
  VELMORA_PLUGIN_EXPORT void Stop(void* inst) {                                              \
    if (inst != nullptr)                                                                     \
      base::GuardedVoid([&] { capture::StopInstance(static_cast<Instance*>(inst)); });       \
  }                                                                                          \
  VELMORA_PLUGIN_EXPORT bool IsRunning(void* inst) {                                         \
    return inst != nullptr && static_cast<Instance*>(inst)->running.load();                  \
  }                                                                                          \
  VELMORA_PLUGIN_EXPORT void SetTimestampFlag(void* inst, bool flag, const char16_t* path) { \
    if (inst != nullptr)                                                                     \
      base::GuardedVoid(                                                                     \
          [&] { capture::SetTimestampFile(static_cast<Instance*>(inst), flag, path); });     \
  }

#endif  // PLUGINS_CAPTURE_EXPORT_FRAME_H_
