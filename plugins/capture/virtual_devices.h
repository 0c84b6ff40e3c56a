// Copyright the Velmora authors.
// The virtual capture devices listed when VELMORA_VIRTUAL_DEVICES=1: a moving test-pattern camera
// and a test-tone microphone. They are bound, negotiated and captured through the same graph,
// callback and buffer code as real devices; only the source element differs.
//
// Virtual camera: SMPTE bars scrolling sideways (videotestsrc), offered as RGB24, YUY2 and MJPG
// at 320x240, 640x480, 1280x720 and 1920x1080, 1 to 60 frames per second; default 640x480 YUY2 at
// 30. The first capability of each size is RGB24 up to 640x480, YUY2 at 1280x720 and MJPG at
// 1920x1080. Its picture controls really change the picture (brightness, contrast, hue, saturation
// and colour enable drive a videobalance element); the other picture and all camera controls are
// kept and read back within their ranges.
//
// Virtual microphone: a 440 Hz sine (audiotestsrc), 16-bit PCM at 44100 or 48000 Hz, stereo or
// mono; default 44100 Hz stereo; 1024 sample frames per buffer unless told otherwise.

#ifndef PLUGINS_CAPTURE_VIRTUAL_DEVICES_H_
#define PLUGINS_CAPTURE_VIRTUAL_DEVICES_H_

#include <memory>
#include <string>

#include "plugins/capture/capture_source.h"

namespace capture {

// True when VELMORA_VIRTUAL_DEVICES is "1": the plug-ins then also list their virtual device.
bool VirtualDevicesEnabled();

extern const char16_t kVirtualCameraId[];
extern const char16_t kVirtualCameraName[];
extern const char16_t kVirtualMicrophoneId[];
extern const char16_t kVirtualMicrophoneName[];

// Null when the elements they need are not installed.
std::unique_ptr<CaptureSource> CreateVirtualCamera();
std::unique_ptr<CaptureSource> CreateVirtualMicrophone();

}  // namespace capture

#endif  // PLUGINS_CAPTURE_VIRTUAL_DEVICES_H_
