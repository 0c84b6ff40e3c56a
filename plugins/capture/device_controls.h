// Copyright the Velmora authors.
// DeviceControls: one set of a capture device's controls, either its picture controls
// (brightness, contrast, ... gain) or its camera controls (pan, tilt, ... focus), read and
// written one property at a time. A bound device offers zero, one or both sets; the colour
// settings record of the camera plug-in is built from them.
//
// Values and flags are in the units of the colour settings record: flags kFlagsAuto (the device
// regulates the property itself) or kFlagsManual. Calls come from the host's threads; an
// implementation that a streaming thread also reads keeps its own lock.

#ifndef PLUGINS_CAPTURE_DEVICE_CONTROLS_H_
#define PLUGINS_CAPTURE_DEVICE_CONTROLS_H_

#include <cstdint>

namespace capture {

// Picture control properties, in record order (pairs 0 to 9).
enum PictureProperty {
  kBrightness = 0,
  kContrast,
  kHue,
  kSaturation,
  kSharpness,
  kGamma,
  kColorEnable,
  kWhiteBalance,
  kBacklightCompensation,
  kGain,
  kPicturePropertyCount
};

// Camera control properties, in record order (pairs 10 to 16).
enum CameraProperty {
  kPan = 0,
  kTilt,
  kRoll,
  kZoom,
  kExposure,
  kIris,
  kFocus,
  kCameraPropertyCount
};

constexpr int32_t kFlagsAuto = 1;
constexpr int32_t kFlagsManual = 2;

class DeviceControls {
 public:
  virtual ~DeviceControls() = default;
  // Current value and flags of |property|. False when the device has no such property.
  virtual bool Get(int property, int32_t* value, int32_t* flags) = 0;
  // Sets |property|. False (nothing changed) when the device has no such property or refuses the
  // value or flags.
  virtual bool Set(int property, int32_t value, int32_t flags) = 0;
};

}  // namespace capture

#endif  // PLUGINS_CAPTURE_DEVICE_CONTROLS_H_
