// Copyright the Velmora authors.
// The device objects of the capture plug-ins: the selected device id and the requested capture
// format. The graph build reads the requested format and writes back what the connection
// negotiated. Host threads only.

#ifndef PLUGINS_CAPTURE_CAPTURE_DEVICE_H_
#define PLUGINS_CAPTURE_CAPTURE_DEVICE_H_

#include <cstdint>
#include <string>

namespace capture {

class DSCaptureDevice {
 public:
  virtual ~DSCaptureDevice() = default;
  std::u16string id;  // empty until a device is selected
};

class DSVideoCaptureDevice : public DSCaptureDevice {
 public:
  int32_t width = 0;
  int32_t height = 0;
  int64_t frame_rate = 0;  // frames per second
};

class DSAudioCaptureDevice : public DSCaptureDevice {
 public:
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;
  uint16_t channels = 0;
};

}  // namespace capture

#endif  // PLUGINS_CAPTURE_CAPTURE_DEVICE_H_
