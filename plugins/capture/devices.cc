// Copyright the Velmora authors.

#include "plugins/capture/devices.h"

#include "base/utf16.h"
#include "plugins/capture/gst_support.h"
#include "plugins/capture/v4l2_controls.h"
#include "plugins/capture/virtual_devices.h"

namespace capture {

namespace {

const char* ClassFilter(DeviceCategory category) {
  return category == DeviceCategory::kVideoInput ? "Video/Source" : "Audio/Source";
}

// A real device: the element its provider makes for it, the caps it reports, and for V4L2
// cameras the controls of its device node.
class SystemDeviceSource : public CaptureSource {
 public:
  SystemDeviceSource(ElementPtr element, CapsPtr caps)
      : CaptureSource(std::move(element), std::move(caps)) {
    GstElementFactory* factory = gst_element_get_factory(this->element());
    if (factory != nullptr && g_str_equal(GST_OBJECT_NAME(factory), "v4l2src")) {
      const std::string path = StringProperty(this->element(), "device");
      picture_ = V4l2Controls::Open(path, V4l2Controls::Group::kPicture);
      camera_ = V4l2Controls::Open(path, V4l2Controls::Group::kCamera);
    }
  }

  DeviceControls* picture_controls() override { return picture_.get(); }
  DeviceControls* camera_controls() override { return camera_.get(); }

 private:
  std::unique_ptr<V4l2Controls> picture_;
  std::unique_ptr<V4l2Controls> camera_;
};

// The id of a device: its kind (the device object's type) and the first property that names
// its system node, else its display name.
std::string DeviceId(GstDevice* device) {
  std::string key;
  GstStructure* props = gst_device_get_properties(device);
  if (props != nullptr) {
    for (const char* field : {"api.v4l2.path", "device.path", "object.path", "node.name",
                              "device.name", "alsa.card_name", "udev-id"}) {
      const char* value = gst_structure_get_string(props, field);
      if (value != nullptr && *value != '\0') {
        key = value;
        break;
      }
    }
    gst_structure_free(props);
  }
  if (key.empty()) {
    gchar* name = gst_device_get_display_name(device);
    key = name != nullptr ? name : "";
    g_free(name);
  }
  return std::string(G_OBJECT_TYPE_NAME(device)) + ":" + key;
}

// Visits the real devices of |category| in enumeration order; |visit| returns false to stop.
template <typename Visit>
void ForEachSystemDevice(DeviceCategory category, Visit visit) {
  if (!EnsureGstInitialized())
    return;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, ClassFilter(category), nullptr);
  GList* devices = gst_device_monitor_get_devices(monitor);
  bool go_on = true;
  for (GList* item = devices; item != nullptr && go_on; item = item->next)
    go_on = visit(GST_DEVICE(item->data));
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(monitor);
}

}  // namespace

std::vector<DeviceEntry> EnumerateDevices(DeviceCategory category) {
  std::vector<DeviceEntry> entries;
  ForEachSystemDevice(category, [&](GstDevice* device) {
    gchar* display = gst_device_get_display_name(device);
    DeviceEntry entry;
    entry.id = base::UTF8ToUTF16(DeviceId(device));
    entry.name = base::UTF8ToUTF16(display != nullptr ? display : "");
    g_free(display);
    if (entry.name.empty())
      entry.name = entry.id;
    if (!entry.id.empty())
      entries.push_back(std::move(entry));
    return true;
  });
  if (VirtualDevicesEnabled() && EnsureGstInitialized()) {
    if (category == DeviceCategory::kVideoInput)
      entries.push_back({kVirtualCameraId, kVirtualCameraName});
    else
      entries.push_back({kVirtualMicrophoneId, kVirtualMicrophoneName});
  }
  return entries;
}

std::unique_ptr<CaptureSource> BindDevice(DeviceCategory category, const std::u16string& id) {
  if (id.empty() || !EnsureGstInitialized())
    return nullptr;
  if (VirtualDevicesEnabled()) {
    if (category == DeviceCategory::kVideoInput && id == kVirtualCameraId)
      return CreateVirtualCamera();
    if (category == DeviceCategory::kAudioInput && id == kVirtualMicrophoneId)
      return CreateVirtualMicrophone();
  }
  std::string wanted;
  if (!base::UTF16ToUTF8(id, &wanted))
    return nullptr;
  std::unique_ptr<CaptureSource> bound;
  ForEachSystemDevice(category, [&](GstDevice* device) {
    if (DeviceId(device) != wanted)
      return true;
    ElementPtr element = AdoptElement(gst_device_create_element(device, "Source"));
    if (element)
      bound = std::make_unique<SystemDeviceSource>(std::move(element),
                                                   CapsPtr(gst_device_get_caps(device)));
    return false;
  });
  return bound;
}

int DeviceList::Count() {
  base::AutoLock hold(lock_);
  FillIfEmptyLocked();
  return static_cast<int>(entries_.size());
}

bool DeviceList::Entry(int index, std::u16string* id, std::u16string* name) {
  base::AutoLock hold(lock_);
  FillIfEmptyLocked();
  if (index < 0 || index >= static_cast<int>(entries_.size()))
    return false;
  auto it = entries_.begin();
  std::advance(it, index);
  *id = it->first;
  *name = it->second;
  return true;
}

void DeviceList::Clear() {
  base::AutoLock hold(lock_);
  entries_.clear();
}

void DeviceList::FillIfEmptyLocked() {
  if (!entries_.empty())
    return;
  // A later entry with an equal id replaces the earlier one.
  for (DeviceEntry& entry : EnumerateDevices(category_))
    entries_[entry.id] = std::move(entry.name);
}

}  // namespace capture
