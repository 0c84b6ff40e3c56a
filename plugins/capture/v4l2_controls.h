// Copyright the Velmora authors.
// The picture and camera controls of a V4L2 capture device, reached through its device node
// (/dev/videoN) with the V4L2 control ioctls. Opening the node a second time for controls is
// allowed while the capture element streams from it; controls are shared by all openers.
//
// Units: picture controls pass the driver's values through; pan and tilt are converted from the
// driver's arc seconds to degrees, exposure from 100 µs units to log2 seconds. A property whose
// V4L2 control the driver lacks (or has disabled) is absent. Roll and colour enable have no V4L2
// control and are always absent.
//
// Host threads only.

#ifndef PLUGINS_CAPTURE_V4L2_CONTROLS_H_
#define PLUGINS_CAPTURE_V4L2_CONTROLS_H_

#include <memory>
#include <string>

#include "plugins/capture/device_controls.h"

namespace capture {

class V4l2Controls : public DeviceControls {
 public:
  enum class Group { kPicture, kCamera };

  // Controls of group |group| of the device node |path|; null when the node cannot be opened as a
  // V4L2 device or has no control of that set.
  static std::unique_ptr<V4l2Controls> Open(const std::string& path, Group group);

  bool Get(int property, int32_t* value, int32_t* flags) override;
  bool Set(int property, int32_t value, int32_t flags) override;

 private:
  V4l2Controls(std::string path, Group group) : path_(std::move(path)), group_(group) {}

  const std::string path_;
  const Group group_;
};

}  // namespace capture

#endif  // PLUGINS_CAPTURE_V4L2_CONTROLS_H_
