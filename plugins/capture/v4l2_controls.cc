// Copyright the Velmora authors.

#include "plugins/capture/v4l2_controls.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace capture {

namespace {

// Selects how Get and Set convert between the driver's value and the value in the record.
enum class Unit { kPlain, kArcSecondsToDegrees, kExposure };

// One entry per property number. A value_id of 0 makes Get and Set return false for that property.
struct ControlMap {
  uint32_t value_id;  // 0: the property has no V4L2 control
  uint32_t auto_id;   // 0: no automatic mode
  Unit unit;
};

const ControlMap kPictureMap[kPicturePropertyCount] = {
    {V4L2_CID_BRIGHTNESS, 0, Unit::kPlain},
    {V4L2_CID_CONTRAST, 0, Unit::kPlain},
    {V4L2_CID_HUE, V4L2_CID_HUE_AUTO, Unit::kPlain},
    {V4L2_CID_SATURATION, 0, Unit::kPlain},
    {V4L2_CID_SHARPNESS, 0, Unit::kPlain},
    {V4L2_CID_GAMMA, 0, Unit::kPlain},
    {0, 0, Unit::kPlain},  // colour enable
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, Unit::kPlain},
    {V4L2_CID_BACKLIGHT_COMPENSATION, 0, Unit::kPlain},
    {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN, Unit::kPlain},
};

const ControlMap kCameraMap[kCameraPropertyCount] = {
    {V4L2_CID_PAN_ABSOLUTE, 0, Unit::kArcSecondsToDegrees},
    {V4L2_CID_TILT_ABSOLUTE, 0, Unit::kArcSecondsToDegrees},
    {0, 0, Unit::kPlain},  // roll
    {V4L2_CID_ZOOM_ABSOLUTE, 0, Unit::kPlain},
    {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, Unit::kExposure},
    {V4L2_CID_IRIS_ABSOLUTE, 0, Unit::kPlain},
    {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO, Unit::kPlain},
};

// Owns one descriptor, opened read-write, non-blocking and close-on-exec; get() is negative when
// open failed. Get and Set open the node afresh on each call and close it when they return.
class Fd {
 public:
  explicit Fd(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0)
      close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  const int fd_;
};

// Repeats the call when a signal interrupts it; any other failure returns -1 with errno set.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Id 0 answers false without an ioctl. A control that the driver reports as disabled counts as
// absent.
bool HasControl(int fd, uint32_t id) {
  if (id == 0)
    return false;
  v4l2_queryctrl query{};
  query.id = id;
  return Ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0 && (query.flags & V4L2_CTRL_FLAG_DISABLED) == 0;
}

// On failure |*value| is left untouched.
bool GetControl(int fd, uint32_t id, int32_t* value) {
  v4l2_control control{};
  control.id = id;
  if (Ioctl(fd, VIDIOC_G_CTRL, &control) != 0)
    return false;
  *value = control.value;
  return true;
}

bool SetControl(int fd, uint32_t id, int32_t value) {
  v4l2_control control{};
  control.id = id;
  control.value = value;
  return Ioctl(fd, VIDIOC_S_CTRL, &control) == 0;
}

// Exposure: V4L2 counts 100 µs units; the record holds log2 of seconds (-5 = 1/32 s).
int32_t ExposureToRecord(int32_t units) {
  // A non-positive count maps to 0 (1 s). For example, 312 units is 0.0312 s, and log2 of that is
  // about -5.002, which rounds to -5.
  if (units <= 0)
    return 0;
  return static_cast<int32_t>(std::lround(std::log2(units * 1e-4)));
}
int32_t ExposureFromRecord(int32_t log2_seconds) {
  // Only exponents -20 to 10 are converted; others give -1. For example, -5 gives 2^-5 * 1e4 =
  // 312.5, which lround makes 313; -20 gives about 0.0095, which rounds to 0, and Set rejects it
  // like -1.
  if (log2_seconds < -20 || log2_seconds > 10)
    return -1;
  return static_cast<int32_t>(std::lround(std::exp2(log2_seconds) * 1e4));
}

bool IsAuto(uint32_t auto_id, int32_t auto_value) {
  // The exposure menu counts modes; every mode but manual lets the camera choose.
  if (auto_id == V4L2_CID_EXPOSURE_AUTO)
    return auto_value != V4L2_EXPOSURE_MANUAL;
  // Apart from the exposure menu, the mode controls are booleans, so any non-zero value means
  // automatic.
  return auto_value != 0;
}

int PropertyCount(V4l2Controls::Group group) {
  return group == V4l2Controls::Group::kPicture ? static_cast<int>(kPicturePropertyCount)
                                                : static_cast<int>(kCameraPropertyCount);
}

}  // namespace

// Probes the node: it must open, answer VIDIOC_QUERYCAP and offer at least one mapped control of
// |group|. The descriptor is closed on return, so the object keeps only the path.
std::unique_ptr<V4l2Controls> V4l2Controls::Open(const std::string& path, Group group) {
  if (path.empty())
    return nullptr;
  Fd fd(path);
  if (fd.get() < 0)
    return nullptr;
  v4l2_capability caps{};
  if (Ioctl(fd.get(), VIDIOC_QUERYCAP, &caps) != 0)
    return nullptr;
  const ControlMap* map = group == Group::kPicture ? kPictureMap : kCameraMap;
  const int count = PropertyCount(group);
  for (int i = 0; i < count; ++i) {
    if (HasControl(fd.get(), map[i].value_id))
      return std::unique_ptr<V4l2Controls>(new V4l2Controls(path, group));
  }
  return nullptr;
}

bool V4l2Controls::Get(int property, int32_t* value, int32_t* flags) {
  const int count = PropertyCount(group_);
  if (property < 0 || property >= count || value == nullptr || flags == nullptr)
    return false;
  const ControlMap& map = (group_ == Group::kPicture ? kPictureMap : kCameraMap)[property];
  if (map.value_id == 0)
    return false;
  Fd fd(path_);
  int32_t raw = 0;
  if (fd.get() < 0 || !GetControl(fd.get(), map.value_id, &raw))
    return false;
  int32_t auto_value = 0;
  // The mode is read only when the property has a mode control; a failed read counts as manual.
  const bool automatic = map.auto_id != 0 && GetControl(fd.get(), map.auto_id, &auto_value) &&
                         IsAuto(map.auto_id, auto_value);
  switch (map.unit) {
    case Unit::kPlain:
      *value = raw;
      break;
    case Unit::kArcSecondsToDegrees:
      *value = raw / 3600;
      break;
    case Unit::kExposure:
      *value = ExposureToRecord(raw);
      break;
  }
  *flags = automatic ? kFlagsAuto : kFlagsManual;
  return true;
}

// With automatic flags, Set switches the mode control on and returns without writing the value.
// With manual flags, it first turns the mode off and then writes the converted value. Automatic
// flags are refused when the device has no mode control for the property.
bool V4l2Controls::Set(int property, int32_t value, int32_t flags) {
  const int count = PropertyCount(group_);
  if (property < 0 || property >= count || (flags != kFlagsAuto && flags != kFlagsManual))
    return false;
  const ControlMap& map = (group_ == Group::kPicture ? kPictureMap : kCameraMap)[property];
  if (map.value_id == 0)
    return false;
  Fd fd(path_);
  if (fd.get() < 0 || !HasControl(fd.get(), map.value_id))
    return false;
  if (map.auto_id != 0 && HasControl(fd.get(), map.auto_id)) {
    // Boolean mode controls take 1 or 0; the exposure menu uses aperture priority for automatic.
    int32_t mode = flags == kFlagsAuto ? 1 : 0;
    if (map.auto_id == V4L2_CID_EXPOSURE_AUTO)
      mode = flags == kFlagsAuto ? V4L2_EXPOSURE_APERTURE_PRIORITY : V4L2_EXPOSURE_MANUAL;
    SetControl(fd.get(), map.auto_id, mode);
    if (flags == kFlagsAuto)
      return true;
  } else if (flags == kFlagsAuto) {
    return false;  // the device cannot regulate this property itself
  }
  int32_t raw = value;
  if (map.unit == Unit::kArcSecondsToDegrees) {
    // Degrees are limited to -180 to 180, so the driver receives at most ±648000 arc seconds.
    if (value < -180 || value > 180)
      return false;
    raw = value * 3600;
  } else if (map.unit == Unit::kExposure) {
    raw = ExposureFromRecord(value);
    // Rejects the -1 that ExposureFromRecord gives out of range, and exponents that round to 0
    // units.
    if (raw <= 0)
      return false;
  }
  return SetControl(fd.get(), map.value_id, raw);
}

}  // namespace capture
