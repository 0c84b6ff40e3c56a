// Copyright the Velmora authors.

#include "plugins/capture/color_settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace capture {

namespace {
// Each pair is two int32 values (value, flags), 8 bytes, so 136 bytes give 17 pairs; the assert
// ties that count to the 10 picture plus 7 camera properties.
constexpr int kPairs = kColorRecordBytes / 8;
static_assert(kPairs ==
              static_cast<int>(kPicturePropertyCount) + static_cast<int>(kCameraPropertyCount));
}  // namespace

bool ReadColorRecord(DeviceControls* picture, DeviceControls* camera, uint8_t* record) {
  if (picture == nullptr || camera == nullptr || record == nullptr)
    return false;
  int32_t pairs[2 * kPairs];
  // Any pair whose Get fails keeps -1, -1, marking it unread in the record.
  std::fill(std::begin(pairs), std::end(pairs), -1);
  for (int p = 0; p < kPicturePropertyCount; ++p) {
    int32_t value, flags;
    if (picture->Get(p, &value, &flags)) {
      pairs[2 * p] = value;
      pairs[2 * p + 1] = flags;
    }
  }
  for (int p = 0; p < kCameraPropertyCount; ++p) {
    int32_t value, flags;
    if (camera->Get(p, &value, &flags)) {
      // Camera properties follow the picture ones: kZoom (3) lands in pair 13, ints 26 and 27.
      pairs[2 * (kPicturePropertyCount + p)] = value;
      pairs[2 * (kPicturePropertyCount + p) + 1] = flags;
    }
  }
  std::memcpy(record, pairs, kColorRecordBytes);
  return true;
}

bool ApplyColorRecord(DeviceControls* picture, DeviceControls* camera, const uint8_t* record) {
  if (picture == nullptr || record == nullptr)
    return false;
  int32_t pairs[2 * kPairs];
  std::memcpy(pairs, record, kColorRecordBytes);
  // Contrast goes before brightness, as drivers that derive one from the other expect.
  for (int p : {kContrast, kBrightness, kHue, kSaturation, kSharpness, kGamma, kColorEnable,
                kWhiteBalance, kBacklightCompensation, kGain})
    picture->Set(p, pairs[2 * p], pairs[2 * p + 1]);
  // Checked only after the picture loop, so a missing camera set still leaves the picture settings
  // applied.
  if (camera == nullptr)
    return false;
  // Set's result is ignored, so a refused pair is skipped and the rest still apply.
  for (int p = 0; p < kCameraPropertyCount; ++p) {
    camera->Set(p, pairs[2 * (kPicturePropertyCount + p)],
                pairs[2 * (kPicturePropertyCount + p) + 1]);
  }
  return true;
}

}  // namespace capture
