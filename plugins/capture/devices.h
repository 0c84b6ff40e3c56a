// Copyright the Velmora authors.
// Capture devices of one category ("Video/Source" for the camera plug-in, "Audio/Source" for the
// audio plug-in): enumeration through the system's device providers, the process-wide device
// list, and binding an id to a source element. The providers are kept, and those that can
// monitor kept started, for the life of the process, so that enumerating again and again opens
// nothing new (see SystemDeviceProviders in devices.cc).
//
// A device id is a stable, unique string: the device's kind and its system path or node name
// (for example "GstV4l2Device:/dev/video0"); the friendly name is its display name. With
// VELMORA_VIRTUAL_DEVICES=1 the category's virtual device is listed after the real ones.
//
// Thread-safe: the device list and the providers each have their own lock.

#ifndef PLUGINS_CAPTURE_DEVICES_H_
#define PLUGINS_CAPTURE_DEVICES_H_

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/lock.h"
#include "plugins/capture/capture_source.h"

namespace capture {

enum class DeviceCategory { kVideoInput, kAudioInput };

struct DeviceEntry {
  std::u16string id;
  std::u16string name;
};

// All devices of |category| in the system's enumeration order, virtual device last. Empty when
// GStreamer cannot be initialised or nothing is present.
std::vector<DeviceEntry> EnumerateDevices(DeviceCategory category);

// Binds |id| to a new source element named "Source". Null when no device of |category| has that
// id (then Start fails, as with an unbound device).
std::unique_ptr<CaptureSource> BindDevice(DeviceCategory category, const std::u16string& id);

// The process-wide device list of one plug-in: id to friendly name, ordered by ordinal comparison
// of the ids. It is filled on the first request and kept while non-empty, so devices plugged in
// later are not seen; a list that came out empty is filled again on the next request.
class DeviceList {
 public:
  explicit DeviceList(DeviceCategory category) : category_(category) {}

  // Number of entries, enumerating first when the list is empty.
  int Count();

  // Empties the list (the module's state starts afresh).
  void Clear();

  // Copies entry |index| (key order) into |id| and |name|. False (nothing written) when the
  // index is negative or at or past the end. Enumerates first when the list is empty.
  bool Entry(int index, std::u16string* id, std::u16string* name);

 private:
  void FillIfEmptyLocked() EXCLUSIVE_LOCKS_REQUIRED(lock_);

  const DeviceCategory category_;
  base::Lock lock_;
  std::map<std::u16string, std::u16string> entries_ GUARDED_BY(lock_);
};

}  // namespace capture

#endif  // PLUGINS_CAPTURE_DEVICES_H_
