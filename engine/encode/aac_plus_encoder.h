// Copyright the Velmora authors.
// CAACPlusEncoder: HE-AAC through libaacplus, loaded at run time from "libaacplusvix.so": first
// beside the host program, then beside the engine library, then by the dynamic linker's normal
// search (never the current directory). The library stays loaded until the encoder is destroyed.

#ifndef ENGINE_ENCODE_AAC_PLUS_ENCODER_H_
#define ENGINE_ENCODE_AAC_PLUS_ENCODER_H_

#include <memory>
#include <string>

#include "base/dynamic_library.h"
#include "engine/encode/aacplus_api.h"
#include "engine/encode/audio_encoder.h"

inline constexpr char kAacPlusLibraryName[] = "libaacplusvix.so";

class CAACPlusEncoder : public IAudioEncoder {
 public:
  // |library_name| is the bare file name to load (tests load variants of the stand-in).
  explicit CAACPlusEncoder(std::string library_name = kAacPlusLibraryName);
  ~CAACPlusEncoder() override;  // closes the encoder, unloads the library

  // 0 when the library cannot be loaded, lacks aacplusEncGetCurrentConfiguration or one of the
  // functions this class calls, or gives no encoder. Otherwise configures bit rate
  // (|bitrate_kbps| x 1000), channels in and out, bandwidth 0, input format (0 for 16-bit, else
  // 1) and raw output, and returns 1.
  int Open(int sample_rate, int channels, int bits_per_sample, int bitrate_kbps) override;
  int Encode(const uint8_t* pcm, int sample_count, uint8_t* out, int* out_length) override;
  int InputSamples() override { return input_samples_; }
  int MaxOutputBytes() override { return max_output_bytes_; }
  void Close() override;
  bool UsesSbr() override { return true; }
  bool SecondCapability() override { return false; }

  // Where the library was loaded from (empty when not loaded); for tests.
  std::string library_path() const { return library_ ? library_->path() : std::string(); }

 private:
  bool Load();

  std::string library_name_;
  std::unique_ptr<base::DynamicLibrary> library_;
  aacplusEncHandle handle_ = nullptr;
  int input_samples_ = 0;
  int max_output_bytes_ = 0;
  aacplusEncGetCurrentConfigurationFn get_configuration_ = nullptr;
  aacplusEncSetConfigurationFn set_configuration_ = nullptr;
  aacplusEncOpenFn open_ = nullptr;
  aacplusEncGetDecoderSpecificInfoFn get_decoder_specific_info_ = nullptr;  // bound, unused
  aacplusEncEncodeFn encode_ = nullptr;
  aacplusEncCloseFn close_ = nullptr;
};

#endif  // ENGINE_ENCODE_AAC_PLUS_ENCODER_H_
