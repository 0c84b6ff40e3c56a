// Copyright the Velmora authors.
// IVideoEncoderControl: the back channel from an output to the video encoder that feeds it, so a
// publisher can steer what it is given: a key frame after it dropped pictures, a lower or higher
// bit rate while its link is slow. The encoding layer implements it (CVideoEncodeThread); the
// output layer knows only this interface. Each call only stores a request, which the encoder's
// own thread applies at its next picture: any thread may call, and no call blocks.

#ifndef ENGINE_ENCODE_VIDEO_ENCODER_CONTROL_H_
#define ENGINE_ENCODE_VIDEO_ENCODER_CONTROL_H_

#include <cstdint>

class IVideoEncoderControl {
 public:
  virtual ~IVideoEncoderControl() = default;

  // The next picture is encoded as a key (IDR) picture.
  virtual void RequestKeyFrame() = 0;
  // The encoder runs at |kbps| from its next picture on, without re-opening (no key frame is
  // forced); the set rate (target_kbps) stays. Ignored by an encoder at constant quality and for
  // a rate that is not positive.
  virtual void AdaptBitRate(int32_t kbps) = 0;
  // The rate the host set (ChangeBitRate's), which an adapted rate never exceeds.
  virtual int32_t target_kbps() const = 0;
};

#endif  // ENGINE_ENCODE_VIDEO_ENCODER_CONTROL_H_
