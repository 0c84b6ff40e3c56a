// Copyright the Velmora authors.

#include "engine/encode/aac_plus_encoder.h"

#include <utility>

CAACPlusEncoder::CAACPlusEncoder(std::string library_name)
    : library_name_(std::move(library_name)) {}

// Close must run before the library is unloaded, because close_ points into the library and would
// dangle after the reset.
CAACPlusEncoder::~CAACPlusEncoder() {
  Close();
  library_.reset();
}

// Loading happens once per instance; later calls return true at once. Only
// aacplusEncGetCurrentConfiguration is required here, and the other functions may stay null until
// Open checks them.
bool CAACPlusEncoder::Load() {
  if (library_)
    return true;
  library_ = base::DynamicLibrary::Open(library_name_,
                                        base::DynamicLibrary::Search::kOwnFoldersThenSystem);
  if (!library_)
    return false;
  get_configuration_ =
      library_->Function<aacplusEncGetCurrentConfigurationFn>("aacplusEncGetCurrentConfiguration");
  set_configuration_ =
      library_->Function<aacplusEncSetConfigurationFn>("aacplusEncSetConfiguration");
  open_ = library_->Function<aacplusEncOpenFn>("aacplusEncOpen");
  get_decoder_specific_info_ =
      library_->Function<aacplusEncGetDecoderSpecificInfoFn>("aacplusEncGetDecoderSpecificInfo");
  encode_ = library_->Function<aacplusEncEncodeFn>("aacplusEncEncode");
  close_ = library_->Function<aacplusEncCloseFn>("aacplusEncClose");
  if (!get_configuration_) {
    library_.reset();
    return false;
  }
  return true;
}

int CAACPlusEncoder::Open(int sample_rate, int channels, int bits_per_sample, int bitrate_kbps) {
  // Closing first releases any handle from an earlier Open, so reopening the same instance does
  // not leak it.
  Close();
  if (!Load())
    return 0;
  // A library that lacks a function called below is as good as none.
  if (!open_ || !set_configuration_ || !encode_ || !close_)
    return 0;
  // The arguments are checked only after the library is loaded, so a bad format still leaves the
  // library loaded.
  if (sample_rate <= 0 || channels <= 0)
    return 0;
  unsigned long input_samples = 0;
  unsigned long max_output_bytes = 0;
  handle_ = open_(static_cast<unsigned long>(sample_rate), static_cast<unsigned int>(channels),
                  &input_samples, &max_output_bytes);
  if (!handle_)
    return 0;
  input_samples_ = static_cast<int>(input_samples);
  max_output_bytes_ = static_cast<int>(max_output_bytes);
  aacplusEncConfiguration* configuration = get_configuration_(handle_);
  // When the library gives no configuration, its defaults stay in place and Open still returns 1.
  if (configuration) {
    configuration->bitRate = bitrate_kbps * 1000;
    configuration->nChannelsIn = channels;
    configuration->nChannelsOut = channels;
    configuration->bandWidth = 0;
    // Every size other than 16, including 8 and 32, is mapped to 1.
    configuration->inputFormat = bits_per_sample == 16 ? 0 : 1;
    configuration->outputFormat = 0;  // raw access units
    set_configuration_(handle_, configuration);
  }
  return 1;
}

int CAACPlusEncoder::Encode(const uint8_t* pcm, int sample_count, uint8_t* out, int* out_length) {
  if (out_length)
    *out_length = 0;
  // out_length is already 0, so each rejected call reports no unit.
  if (!handle_ || !pcm || sample_count <= 0 || !out)
    return 0;
  // libaacplus takes a non-const pointer but only reads the samples.
  int bytes = encode_(handle_, reinterpret_cast<int32_t*>(const_cast<uint8_t*>(pcm)),
                      static_cast<unsigned int>(sample_count), out,
                      static_cast<unsigned int>(max_output_bytes_));
  // A negative result or an overlong one is reported as no unit, so callers never read past
  // MaxOutputBytes bytes.
  if (bytes < 0 || bytes > max_output_bytes_)
    bytes = 0;
  if (out_length)
    *out_length = bytes;
  return bytes;
}

void CAACPlusEncoder::Close() {
  if (handle_ && close_)
    close_(handle_);
  // The handle is cleared even without close_, so repeated Close calls are harmless.
  handle_ = nullptr;
}
