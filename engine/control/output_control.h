// Copyright the Velmora authors.
// What the encoding and recording exports do with the engine state: the encode format and bit
// rate settings, starting and ending a recording, and ending a publish (the engine core's
// Terminate calls both enders). The exports only translate their arguments and call these.
//
// Called on the host's thread (the engine state is not locked).

#ifndef ENGINE_CONTROL_OUTPUT_CONTROL_H_
#define ENGINE_CONTROL_OUTPUT_CONTROL_H_

#include <cstdint>
#include <string>

#include "engine/output/output_chain.h"

namespace velmora {

// The output format of the engine state, for a new output's encoders: ABR when
// |average_bitrate| (publishing), CRF otherwise (recording).
OutputFormat CurrentOutputFormat(bool average_bitrate);

// Creates |chain|'s encoders over the engine's compositor and mixer (which must exist).
COutputChain::Result CreatePipelineEncoders(COutputChain* chain, bool average_bitrate);

// SetVideoEncodeFormat: stores the encode size; returns |width|.
int32_t SetVideoEncodeFormat(int32_t width, int32_t height);

// The bit rate SetVideoBitRateType chooses for (|low|, |type|), in kbit/s.
int32_t VideoBitRateFor(bool low, uint32_t type);

// SetVideoBitRateType: stores the chosen rate and hands it to a running publishing encoder.
int32_t SetVideoBitRateType(bool low, uint32_t type);

// StartRecord with the path already converted to the engine's narrow form. The codes are those of
// velmora_output.h.
int32_t StartRecord(const std::string& path);

// StartRecord from the export's UTF-16 path: -7 for null, an unpaired surrogate, or a converted
// path that needs more than 1023 bytes with its terminator.
int32_t StartRecordUtf16(const char16_t* path);

// StopRecord and StopPublish: end the output and its encoders (nothing when none runs).
void StopRecord();
void StopPublish();

}  // namespace velmora

#endif  // ENGINE_CONTROL_OUTPUT_CONTROL_H_
