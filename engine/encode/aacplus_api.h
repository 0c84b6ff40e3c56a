/* Copyright the Velmora authors.
 * The six functions of libaacplus that the engine binds by name from libaacplusvix.so, and the
 * configuration record they exchange. The test stand-in implements the same contract. */

#ifndef ENGINE_ENCODE_AACPLUS_API_H_
#define ENGINE_ENCODE_AACPLUS_API_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* aacplusEncHandle;

typedef struct {
  int sampleRate;
  int bitRate; /* bit/s, all channels */
  int nChannelsIn;
  int nChannelsOut;
  int bandWidth;    /* 0: the library chooses */
  int inputFormat;  /* 0: 16-bit samples, 1: other */
  int outputFormat; /* 0: raw access units, 1: ADTS */
  int nSamplesPerFrame;
  int inputSamples;
} aacplusEncConfiguration;

typedef aacplusEncConfiguration* (*aacplusEncGetCurrentConfigurationFn)(aacplusEncHandle);
typedef int (*aacplusEncSetConfigurationFn)(aacplusEncHandle, aacplusEncConfiguration*);
typedef aacplusEncHandle (*aacplusEncOpenFn)(unsigned long sample_rate,
                                             unsigned int channels,
                                             unsigned long* input_samples,
                                             unsigned long* max_output_bytes);
typedef int (*aacplusEncGetDecoderSpecificInfoFn)(aacplusEncHandle,
                                                  unsigned char** buffer,
                                                  unsigned long* size);
typedef int (*aacplusEncEncodeFn)(aacplusEncHandle,
                                  int32_t* input,
                                  unsigned int sample_count,
                                  unsigned char* output,
                                  unsigned int output_size);
typedef int (*aacplusEncCloseFn)(aacplusEncHandle);

#ifdef __cplusplus
}
#endif

#endif /* ENGINE_ENCODE_AACPLUS_API_H_ */
