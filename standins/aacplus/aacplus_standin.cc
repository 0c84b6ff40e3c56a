// Copyright the Velmora authors.
// A stand-in for libaacplusvix.so: the six libaacplus functions the engine binds, with a fake
// encoder that collects InputSamples() samples per frame and emits a short, recognisable frame
// for each. It lets tests see which copy was loaded (aacplusStandinIdentity), what configuration
// the engine set (aacplusStandinLastConfiguration) and that HE-AAC is chosen when present.
// The bytes it emits are not AAC.

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/encode/aacplus_api.h"

#ifndef AACPLUS_STANDIN_IDENTITY
#define AACPLUS_STANDIN_IDENTITY "standin"
#endif

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr unsigned long kFrameLength = 2048;  // HE-AAC: 2048 sample frames per access unit

struct Encoder {
  aacplusEncConfiguration configuration;
  unsigned long buffered = 0;  // samples collected towards the next frame
  unsigned int frames = 0;
};

std::mutex g_mutex;  // guards g_last
aacplusEncConfiguration g_last;
bool g_has_last = false;

}  // namespace

STANDIN_EXPORT const char* aacplusStandinIdentity() {
  return AACPLUS_STANDIN_IDENTITY;
}

// Copies the configuration last given to aacplusEncSetConfiguration; false when none was.
STANDIN_EXPORT bool aacplusStandinLastConfiguration(aacplusEncConfiguration* out) {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (!g_has_last || !out)
    return false;
  *out = g_last;
  return true;
}

STANDIN_EXPORT aacplusEncHandle aacplusEncOpen(unsigned long sample_rate,
                                               unsigned int channels,
                                               unsigned long* input_samples,
                                               unsigned long* max_output_bytes) {
  if (channels == 0 || channels > 2 || !input_samples || !max_output_bytes)
    return nullptr;
  Encoder* encoder = new (std::nothrow) Encoder();
  if (!encoder)
    return nullptr;
  std::memset(&encoder->configuration, 0, sizeof(encoder->configuration));
  encoder->configuration.sampleRate = static_cast<int>(sample_rate);
  encoder->configuration.nChannelsIn = static_cast<int>(channels);
  encoder->configuration.nChannelsOut = static_cast<int>(channels);
  encoder->configuration.bitRate = 64000;
  encoder->configuration.bandWidth = 123;
  encoder->configuration.inputFormat = 7;
  encoder->configuration.outputFormat = 1;
  encoder->configuration.inputSamples = static_cast<int>(kFrameLength * channels);
  *input_samples = kFrameLength * channels;
  *max_output_bytes = 768 * channels;
  return encoder;
}

#ifndef AACPLUS_STANDIN_WITHOUT_CONFIGURATION
STANDIN_EXPORT aacplusEncConfiguration* aacplusEncGetCurrentConfiguration(aacplusEncHandle h) {
  return h ? &static_cast<Encoder*>(h)->configuration : nullptr;
}
#endif

STANDIN_EXPORT int aacplusEncSetConfiguration(aacplusEncHandle h,
                                              aacplusEncConfiguration* configuration) {
  if (!h || !configuration)
    return 0;
  static_cast<Encoder*>(h)->configuration = *configuration;
  std::lock_guard<std::mutex> guard(g_mutex);
  g_last = *configuration;
  g_has_last = true;
  return 1;
}

STANDIN_EXPORT int aacplusEncGetDecoderSpecificInfo(aacplusEncHandle,
                                                    unsigned char**,
                                                    unsigned long*) {
  return 0;
}

STANDIN_EXPORT int aacplusEncEncode(aacplusEncHandle h,
                                    int32_t* input,
                                    unsigned int sample_count,
                                    unsigned char* output,
                                    unsigned int output_size) {
  if (!h || !input || !output)
    return 0;
  Encoder* encoder = static_cast<Encoder*>(h);
  const unsigned long per_frame = static_cast<unsigned long>(encoder->configuration.inputSamples);
  encoder->buffered += sample_count;
  if (per_frame == 0 || encoder->buffered < per_frame)
    return 0;  // no frame completed yet
  encoder->buffered -= per_frame;
  char frame[24];
  int length = std::snprintf(frame, sizeof(frame), "HEAAC%06u", encoder->frames++);
  if (length <= 0 || static_cast<unsigned int>(length) > output_size)
    return 0;
  std::memcpy(output, frame, static_cast<size_t>(length));
  return length;
}

STANDIN_EXPORT int aacplusEncClose(aacplusEncHandle h) {
  delete static_cast<Encoder*>(h);
  return 0;
}
