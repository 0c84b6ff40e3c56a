// Copyright the Velmora authors.
// The export frame both capture plug-ins share: exception fencing, the common start/stop
// operations on an instance record, the timestamp file and device id handling. The instance
// records (KadrioInstance, SorrinInstance) each hold |device|, |graph|, |device_id| and
// |running|; the operations below work on either.
//
// Every function here runs on a host thread.

#ifndef PLUGINS_CAPTURE_EXPORT_FRAME_H_
#define PLUGINS_CAPTURE_EXPORT_FRAME_H_

#include <atomic>
#include <string>

#include "base/utf16.h"
#include "plugins/capture/devices.h"
#include "plugins/capture/gst_support.h"
#include "velmora_plugin.h"

namespace capture {

// Runs |body|; an exception becomes |fallback|. Nothing thrown ever leaves an export.
template <typename R, typename F>
R NoThrow(R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}
template <typename F>
void NoThrowVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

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

// Copies a device entry into the engine's two buffers (VELMORA_DEVICE_TEXT_CAPACITY units each).
inline void CopyDeviceEntry(const std::u16string& id,
                            const std::u16string& name,
                            char16_t* out_id,
                            char16_t* out_name) {
  base::U16CopyTerminated(id, out_id, VELMORA_DEVICE_TEXT_CAPACITY);
  base::U16CopyTerminated(name, out_name, VELMORA_DEVICE_TEXT_CAPACITY);
}

}  // namespace capture

#endif  // PLUGINS_CAPTURE_EXPORT_FRAME_H_
