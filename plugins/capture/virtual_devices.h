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
//
// With VELMORA_VIRTUAL_DEVICES=sync the same two devices are listed (same ids, formats and
// controls) as a sync source, for measuring sound against picture: the camera shows a dark grey
// picture except one all-white picture at each whole second of the media clock (base::ProcessMs),
// and the microphone plays silence except a 20 ms 1 kHz burst at half scale starting at each whole
// second. The camera's pictures are moved earlier by less than one frame interval (the same amount
// for all, fixed at the first picture) so that one of them is taken exactly at each whole second;
// a burst starts at the first sample taken at or after the second.

#ifndef PLUGINS_CAPTURE_VIRTUAL_DEVICES_H_
#define PLUGINS_CAPTURE_VIRTUAL_DEVICES_H_

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/capture/capture_source.h"

namespace capture {

// True when VELMORA_VIRTUAL_DEVICES is "1" or "sync": the plug-ins then also list their virtual
// device.
bool VirtualDevicesEnabled();
// True when VELMORA_VIRTUAL_DEVICES is "sync": the virtual devices are the sync source.
bool VirtualSyncSource();

// The sync source's content rules, on nanoseconds of the media clock.
// How much earlier than |media_ns| the nearest point at or before it lies on the grid of
// |rate_num|/|rate_den| pictures a second that starts at each whole second (rate not positive: 0).
int64_t SyncGridShiftNs(int64_t media_ns, int rate_num, int rate_den);
// Whether a picture at |media_ns| is the white one: within half a frame interval of a whole
// second, the nearer side first (exactly one picture a second for a steady rate).
bool SyncPictureIsWhite(int64_t media_ns, int rate_num, int rate_den);
// Writes the burst into |frames| interleaved 16-bit sample frames of |channels| at |rate| whose
// first is taken at |first_media_ns|; samples outside a burst are left as they are.
void WriteSyncBurst(int16_t* samples, int frames, int channels, int rate, int64_t first_media_ns);
inline constexpr int kSyncBurstMs = 20;
inline constexpr int kSyncBurstHz = 1000;

extern const char16_t kVirtualCameraId[];
extern const char16_t kVirtualCameraName[];
extern const char16_t kVirtualMicrophoneId[];
extern const char16_t kVirtualMicrophoneName[];

// Null when the elements they need are not installed.
std::unique_ptr<CaptureSource> CreateVirtualCamera();
std::unique_ptr<CaptureSource> CreateVirtualMicrophone();

}  // namespace capture

#endif  // PLUGINS_CAPTURE_VIRTUAL_DEVICES_H_
