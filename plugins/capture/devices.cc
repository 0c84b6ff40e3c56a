// Copyright the Velmora authors.

#include "plugins/capture/devices.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/utf16.h"
#include "plugins/capture/v4l2_controls.h"
#include "plugins/capture/virtual_devices.h"
#include "plugins/common/gst_support.h"

namespace capture {

namespace {

const char* ClassFilter(DeviceCategory category) {
  return category == DeviceCategory::kVideoInput ? "Video/Source" : "Audio/Source";
}

// A real device: the element its provider makes for it, the caps it reports, and for V4L2
// cameras the controls of its device node.
class SystemDeviceSource : public CaptureSource {
 public:
  SystemDeviceSource(gst::ElementPtr element, gst::CapsPtr caps)
      : CaptureSource(std::move(element), std::move(caps)) {
    GstElementFactory* factory = gst_element_get_factory(this->element());
    if (factory != nullptr && g_str_equal(GST_OBJECT_NAME(factory), "v4l2src")) {
      const std::string path = gst::StringProperty(this->element(), "device");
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

using DevicePtr = std::unique_ptr<GstDevice, gst::GstObjectUnref>;

// The system's device providers of one category, kept for the life of the process (a plug-in is
// never unloaded). A provider that can monitor is started once and from then on answers from the
// device list it keeps up to date, so an enumeration opens nothing. One that fails to start (the
// PulseAudio provider without a sound server) is started again on the next enumeration, and is
// never probed instead: its probe opens a connection it never closes, three descriptors a time,
// and would find no more than a failed start. A provider that cannot monitor is probed each time.
// As the system's device monitor does, a provider another one hides (the PipeWire provider hides
// the PulseAudio and V4L2 ones) is left out.
//
// Thread-safe: enumerations from several host threads take turns.
class SystemDeviceProviders {
 public:
  explicit SystemDeviceProviders(DeviceCategory category) : classes_(ClassFilter(category)) {
    GList* factories = gst_device_provider_factory_list_get_device_providers(GST_RANK_MARGINAL);
    std::set<std::string> hidden;
    for (GList* item = factories; item != nullptr; item = item->next) {
      auto* factory = GST_DEVICE_PROVIDER_FACTORY(item->data);
      if (!gst_device_provider_factory_has_classes(factory, classes_))
        continue;
      GstDeviceProvider* provider = gst_device_provider_factory_get(factory);
      if (provider == nullptr)
        continue;
      gchar** names = gst_device_provider_get_hidden_providers(provider);
      for (gchar** name = names; name != nullptr && *name != nullptr; ++name)
        hidden.insert(*name);
      g_strfreev(names);
      providers_.push_back({ProviderPtr(provider), GST_OBJECT_NAME(factory)});
    }
    gst_plugin_feature_list_free(factories);
    std::erase_if(providers_, [&](const Provider& p) { return hidden.count(p.factory_name) != 0; });
  }

  // The devices of the category now, providers in rank order, each provider's in its own order.
  std::vector<DevicePtr> Devices() {
    std::vector<DevicePtr> devices;
    base::AutoLock hold(lock_);
    for (Provider& p : providers_) {
      GstDeviceProvider* provider = p.provider.get();
      if (gst_device_provider_can_monitor(provider)) {
        if (!p.started)
          p.started = gst_device_provider_start(provider) != FALSE;
        if (!p.started)
          continue;
        DropQueuedMessages(provider);
      }
      GList* found = gst_device_provider_get_devices(provider);
      for (GList* item = found; item != nullptr; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        if (gst_device_has_classes(device, classes_))
          devices.emplace_back(GST_DEVICE(gst_object_ref(device)));
      }
      g_list_free_full(found, gst_object_unref);
    }
    return devices;
  }

 private:
  using ProviderPtr = std::unique_ptr<GstDeviceProvider, gst::GstObjectUnref>;
  struct Provider {
    ProviderPtr provider;
    std::string factory_name;
    bool started = false;
  };

  // A started provider posts a message on its bus for every device added or removed; nobody here
  // reads them, so they are dropped rather than left to pile up.
  static void DropQueuedMessages(GstDeviceProvider* provider) {
    GstBus* bus = gst_device_provider_get_bus(provider);
    if (bus == nullptr)
      return;
    while (GstMessage* message = gst_bus_pop(bus))
      gst_message_unref(message);
    gst_object_unref(bus);
  }

  const char* const classes_;
  base::Lock lock_;
  std::vector<Provider> providers_ GUARDED_BY(lock_);
};

// The process's providers of |category|. GStreamer must be initialised.
SystemDeviceProviders& ProvidersOf(DeviceCategory category) {
  static auto* video = new SystemDeviceProviders(DeviceCategory::kVideoInput);
  static auto* audio = new SystemDeviceProviders(DeviceCategory::kAudioInput);
  return category == DeviceCategory::kVideoInput ? *video : *audio;
}

// Visits the real devices of |category| in enumeration order; |visit| returns false to stop.
template <typename Visit>
void ForEachSystemDevice(DeviceCategory category, Visit visit) {
  if (!gst::EnsureGstInitialized())
    return;
  for (const DevicePtr& device : ProvidersOf(category).Devices()) {
    if (!visit(device.get()))
      return;
  }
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
  if (VirtualDevicesEnabled() && gst::EnsureGstInitialized()) {
    if (category == DeviceCategory::kVideoInput)
      entries.push_back({kVirtualCameraId, kVirtualCameraName});
    else
      entries.push_back({kVirtualMicrophoneId, kVirtualMicrophoneName});
  }
  return entries;
}

std::unique_ptr<CaptureSource> BindDevice(DeviceCategory category, const std::u16string& id) {
  if (id.empty() || !gst::EnsureGstInitialized())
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
  bool found = false;
  ForEachSystemDevice(category, [&](GstDevice* device) {
    if (DeviceId(device) != wanted)
      return true;
    found = true;
    gst::ElementPtr element = gst::AdoptElement(gst_device_create_element(device, "Source"));
    if (element)
      bound = std::make_unique<SystemDeviceSource>(std::move(element),
                                                   gst::CapsPtr(gst_device_get_caps(device)));
    return false;
  });
  if (!bound) {
    base::Log(base::kLogError, "capture",
              "the device " + wanted +
                  (found ? " is there but GStreamer could not make its source element"
                         : " is not there (unplugged, or a virtual device without "
                           "VELMORA_VIRTUAL_DEVICES=1)"));
  }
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
