// Copyright the Velmora authors.
// IAudioEncoder: an AAC encoder for interleaved PCM, producing raw AAC access units (no ADTS).
// Implementations: CAACPlusEncoder (HE-AAC through libaacplusvix.so, loaded at run time) and
// CAACLCEncoder (AAC-LC). Used by one thread at a time.

#ifndef ENGINE_ENCODE_AUDIO_ENCODER_H_
#define ENGINE_ENCODE_AUDIO_ENCODER_H_

#include <cstdint>

class IAudioEncoder {
 public:
  // Prepares the encoder. Returns 1 when ready, 0 when it failed.
  virtual int Open(int sample_rate, int channels, int bits_per_sample, int bitrate_kbps) = 0;

  // Encodes |sample_count| samples (all channels together) of interleaved PCM at |pcm|. Writes at
  // most one access unit to |out|, which holds MaxOutputBytes() bytes, stores its size in
  // |*out_length| and returns it; 0 when no unit is complete yet. A call with null |pcm| and
  // |sample_count| 0 adds nothing and returns the next unit still waiting (a call that completes
  // more than one unit leaves the rest waiting).
  virtual int Encode(const uint8_t* pcm, int sample_count, uint8_t* out, int* out_length) = 0;

  // At the end of the stream: encodes what is still buffered (padding the last frame with
  // silence) and lets the encoder hand out its delayed units; later Encode(nullptr, 0, ...) calls
  // return them one by one. Nothing may be encoded afterwards. Encoders without a delay keep the
  // default.
  virtual void Finish() {}

  // The presentation time of the unit the last Encode call handed out, in sample frames counted
  // from the first sample frame given since Open; negative for a unit that carries the encoder's
  // priming. A unit decodes to the sound that started at that time. False when the encoder does
  // not tell (the caller then stamps a unit with the block that released it).
  virtual bool LastUnitPts(int64_t* sample_frames) {
    (void)sample_frames;
    return false;
  }

  // Samples per call the encoder asked for when opened (all channels together).
  virtual int InputSamples() = 0;
  // Largest access unit in bytes.
  virtual int MaxOutputBytes() = 0;
  // Releases the library encoder; safe when none is open.
  virtual void Close() = 0;
  // True for HE-AAC: the AAC sequence header then signals SBR.
  virtual bool UsesSbr() = 0;
  // A second capability flag the outputs store; false for both encoders.
  virtual bool SecondCapability() = 0;

  // Closes the library encoder and releases what the implementation holds.
  virtual ~IAudioEncoder() = default;
};

#endif  // ENGINE_ENCODE_AUDIO_ENCODER_H_
