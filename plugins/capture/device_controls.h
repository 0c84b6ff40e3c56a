// Copyright the Velmora authors.
// DSPropertyControl: the picture controls (brightness, contrast, ... gain) and the camera
// controls (pan, tilt, ... focus) of a capture device, read and written one property at a time.
// A bound device offers zero, one or both sets; the colour settings record of the camera plug-in
// is built from them.
//
// Values and flags are in the units of the colour settings record: flags kFlagsAuto (the device
// regulates the property itself) or kFlagsManual. Calls come from the host's threads; an
// implementation that a streaming thread also reads keeps its own lock.

#ifndef PLUGINS_CAPTURE_DEVICE_CONTROLS_H_
#define PLUGINS_CAPTURE_DEVICE_CONTROLS_H_

#include <cstdint>

namespace capture {

// Picture control properties, in record order (pairs 0 to 9).
enum ProcAmpProperty {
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
  kProcAmpPropertyCount
};

// Camera control properties, in record order (pairs 10 to 16).
enum CameraControlProperty {
  kPan = 0,
  kTilt,
  kRoll,
  kZoom,
  kExposure,
  kIris,
  kFocus,
  kCameraControlPropertyCount
};

constexpr int32_t kFlagsAuto = 1;
constexpr int32_t kFlagsManual = 2;

class DSPropertyControl {
 public:
  virtual ~DSPropertyControl() = default;
  // Current value and flags of |property|. False when the device has no such property.
  virtual bool Get(int property, int32_t* value, int32_t* flags) = 0;
  // Sets |property|. False (nothing changed) when the device has no such property or refuses the
  // value or flags.
  virtual bool Set(int property, int32_t value, int32_t flags) = 0;
};

}  // namespace capture

#endif  // PLUGINS_CAPTURE_DEVICE_CONTROLS_H_
