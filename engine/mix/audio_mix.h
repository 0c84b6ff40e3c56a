// Copyright the Velmora authors.
// The mixer's sample arithmetic on 4096-byte blocks of 16-bit signed PCM.

#ifndef ENGINE_MIX_AUDIO_MIX_H_
#define ENGINE_MIX_AUDIO_MIX_H_

#include <cstdint>

constexpr int kMixBlockBytes = 4096;

// Sample positions of one block: sample frames x channels, with sample frames = 4096 divided by
// (bits per sample / 8 x channels). Never more than the block's 2048 16-bit samples; a format
// that gives no frame size counts as 2048.
int MixPositions(int bits_per_sample, int channels);

// Mixes |positions| 16-bit samples of |source| into |mix| (both little-endian blocks), with
// v = volume_percent / 100, in single precision, step by step:
//   A = mix[i] x 2^-15
//   B = source[i] x v x 2^-15, then B x 0.8
//   R = (A + B) - A x B
//   mix[i] = R x 32768 truncated toward zero, saturated to -32768 .. 32767 (A + B - AB leaves
//   the 16-bit range when negative samples meet; wrapping would turn that into loud noise).
void MixSamples(uint8_t* mix, const uint8_t* source, int positions, int volume_percent);

#endif  // ENGINE_MIX_AUDIO_MIX_H_
