// Copyright the Velmora authors.
// What the encoding, recording and publishing exports do with the engine state: the encode
// format and bit rate settings, starting and ending a recording, the publish URLs, starting and
// ending a publish, mute and the publisher's callbacks (the engine core's Terminate calls both
// enders). The exports only translate their arguments and call these.
//
// Called on the host's thread (the engine state is not locked).

#ifndef ENGINE_CONTROL_OUTPUT_CONTROL_H_
#define ENGINE_CONTROL_OUTPUT_CONTROL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/output/output_chain.h"
#include "engine/output/rtmp_process_thread.h"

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
// StopPublish also deletes the publisher, and with it the callbacks registered on it.
void StopRecord();
void StopPublish();

// SetRtmpPublishUrl: the publish URL list becomes the non-null arguments in order, as UTF-8. An
// argument that does not convert (an unpaired surrogate) or needs more than 1023 bytes with its
// terminator is left out; an empty string stays as an empty URL. Returns true.
bool SetRtmpPublishUrl(const char16_t* first, const char16_t* second, const char16_t* third);

// StartPublish: the codes are those of velmora_output.h.
int32_t StartPublish();

// SetRtmpMute / StopRtmpMute: the mute status, and the running publisher's mute flag.
void SetRtmpMute(bool mute);

// The publisher of the publishing chain, created (with its chain, unstarted) when there is none;
// null only when creating it failed.
CRtmpProcessThread* EnsurePublisher();

// Callback registration: ignored for null; otherwise creates the publisher when there is none and
// stores the callback on it.
void RegisterUrlChangeCallback(CRtmpProcessThread::UrlChangeCallback callback);
void RegisterSignalCallback(CRtmpProcessThread::SignalCallback callback);
void RegisterOpenUrlCallback(CRtmpProcessThread::OpenUrlCallback callback);

}  // namespace velmora

#endif  // ENGINE_CONTROL_OUTPUT_CONTROL_H_
