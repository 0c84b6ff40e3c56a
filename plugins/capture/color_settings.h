// Copyright the Velmora authors.
// The camera's colour settings record: 136 bytes, 17 pairs of little-endian int32 (value, then
// flags): pairs 0 to 9 the picture controls (brightness, contrast, hue, saturation, sharpness,
// gamma, colour enable, white balance, backlight compensation, gain), pairs 10 to 16 the camera
// controls (pan, tilt, roll, zoom, exposure, iris, focus). A pair the device could not read
// holds -1, -1.
//
// Host threads only.

#ifndef PLUGINS_CAPTURE_COLOR_SETTINGS_H_
#define PLUGINS_CAPTURE_COLOR_SETTINGS_H_

#include <cstdint>

#include "plugins/capture/device_controls.h"

namespace capture {

constexpr int32_t kColorRecordBytes = 136;

// Reads both control sets into |record| (kColorRecordBytes). False, with |record| untouched,
// when either set is missing: a device without camera controls has no record although its
// picture controls exist.
bool ReadColorRecord(DeviceControls* picture, DeviceControls* camera, uint8_t* record);

// Applies |record| (kColorRecordBytes): the picture controls, contrast before brightness, then
// the camera controls; a refused pair is skipped. False when the picture controls are missing
// (nothing applied) or the camera controls are (the picture settings stay applied).
bool ApplyColorRecord(DeviceControls* picture, DeviceControls* camera, const uint8_t* record);

}  // namespace capture

#endif  // PLUGINS_CAPTURE_COLOR_SETTINGS_H_
