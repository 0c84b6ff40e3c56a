// Copyright the Velmora authors.

#include "engine/control/result_text.h"

#include <string.h>

#include <cstring>
#include <span>

namespace velmora {

namespace {

// One code and its words; the text points to a static literal, so ResultText can hand it out
// without copying or freeing.
struct CodeText {
  int32_t code;
  const char* text;
};

// The codes of one family of exports. A code not listed is described by |other_non_negative|
// when it is not negative and that text exists, else as not a code of the export.
struct Family {
  // A non-owning view of one of the static tables below, sometimes only its first entries
  // (first(n)), so codes past the prefix count as codes the export does not return.
  std::span<const CodeText> codes;
  // Null means a non-negative code missing from |codes| is reported as kNotACode like any other
  // unknown code.
  const char* other_non_negative = nullptr;
};

constexpr char kSuccess[] = "success";
constexpr char kOutOfMemory[] = "out of memory";
// Returned for a known export and a code it does not return, as distinct from kUnknownExport for a
// name with no entry.
constexpr char kNotACode[] = "not a result code of this export";
constexpr char kUnknownExport[] = "unknown export name: no result codes known for it";

// Only the failures are listed: a pull's non-negative result is a length, worded by kPullFamily's
// |other_non_negative|.
constexpr CodeText kPull[] = {
    {-1, "not found: no compositor or no such source, or a null pointer argument"},
    {-2, "no new data yet: ask again later"},
    {-3, "the buffer is too small: *size holds the length needed"},
};
constexpr CodeText kDisplayImage[] = {
    {-1, "no such source, or a null pointer argument"},
};
constexpr CodeText kFormatNum[] = {
    {-1, "no device and no video source of that name (or a null name)"},
};
constexpr CodeText kAddCapture[] = {
    {0, kSuccess},
    {-1, "no device of that name (or a null name); the log lists the devices found"},
    {-2, kOutOfMemory},
    {-3, "the capture plug-in did not load; the log says why"},
};
constexpr CodeText kAddScreen[] = {
    {0, kSuccess},
    {-1, "out of memory, or a null name"},
    {-2, "the screen plug-in did not load; the log says why"},
};
constexpr CodeText kAddVideo[] = {
    {0, kSuccess},
    {-1, "a null name or file"},
    {-2, kOutOfMemory},
    {-3, "the plug-in did not load or could not open the file or address; the log says why"},
    {-4, "the source delivers nothing (source type 0)"},
};
constexpr CodeText kAddAudio[] = {
    {0, kSuccess},
    {-1, "out of memory, or a null name or file"},
    {-2, "the plug-in did not load or could not open the file or address; the log says why"},
    {-3, "the source delivers nothing (source type 0)"},
};
constexpr CodeText kByName[] = {
    {0, kSuccess},
    {-1, "no source of that name, or a null argument"},
    {-2, "the name is in a table without a loaded source"},
};
// The playing-file exports answer 1 for success, so this table differs from kByName only in its
// first code.
constexpr CodeText kByNameOne[] = {
    {1, kSuccess},
    {-1, "no source of that name, or a null argument"},
    {-2, "the name is in a table without a loaded source"},
};
constexpr CodeText kAlwaysZero[] = {
    {0, kSuccess},
};
constexpr CodeText kLayout[] = {
    {0, kSuccess},
    {-1, "not a video source (or a null name)"},
    {-2, "the compositor could not be created (is the output size positive?)"},
    {-3, "the mixer could not be created (is the global audio format one it can mix?)"},
};
constexpr CodeText kMix[] = {
    {0, kSuccess},
    {-1, "neither an audio nor a video source (or a null name)"},
    {-2,
     "the mixer could not be created (it mixes 8000 to 96000 samples/s, 8 or 16 bits, 1 or "
     "2 channels)"},
};
constexpr CodeText kRecord[] = {
    {0, kSuccess},
    {-1, "the compositor could not be created (is the output size positive?)"},
    {-2, "the mixer could not be created (is the global audio format one it can mix?)"},
    {-3, "the recorder could not be created"},
    {-4, "the recording video encoder could not be created; the log says why"},
    {-5, "the recording audio encoder could not be created; the log says why"},
    {-6, "the file could not be created or truncated; the log gives the path and the reason"},
    {-7, "the path is null, not convertible to UTF-8 or 1023 bytes or longer"},
    {-8, "a recording runs already; it goes on untouched"},
};
// ResultText searches only these six codes for StartPublish; any other negative code gets
// kNotACode.
constexpr CodeText kPublish[] = {
    {0, "success (also when the URL list is empty or a publish runs already)"},
    {-1, "the compositor could not be created (is the output size positive?)"},
    {-2, "the mixer could not be created (is the global audio format one it can mix?)"},
    {-3, "the publisher could not be created"},
    {-4, "the publishing video encoder could not be created; the log says why"},
    {-5, "the publishing audio encoder could not be created; the log says why"},
};
constexpr CodeText kSignal[] = {
    {-1, "the link is down: a send failed, a reconnection round failed or publishing ended"},
};
// Here 0 is the failure and 1 the success, the opposite of the families that answer 0 for success.
constexpr CodeText kOpenUrl[] = {
    {0, "every URL failed in a round of attempts; the log says why"},
    {1, "a URL connected"},
};
// An empty table: with it, every negative code falls through to kNotACode and only
// |other_non_negative| can describe a result.
constexpr std::span<const CodeText> kNone{};

// Shared by the three pull exports. For example, ("GetResultImage", 1200) is not in kPull and is
// non-negative, so it gets this length text.
constexpr Family kPullFamily{kPull, "success: the length of the data copied"};
// For exports that return a value rather than a code. For example, ("AdjustAudioTimestamp", 40)
// gets this text, while ("AdjustAudioTimestamp", -1) gets kNotACode.
constexpr Family kValueFamily{kNone, "the value the export stores or returns, not a code"};

// One export's name and how its results are worded; kEntries holds one per export.
struct Entry {
  const char* function;
  Family family;
};

// Every export that returns a code or a value, by its name.
const Entry kEntries[] = {
    {"GetResultImage", kPullFamily},
    {"GetVideoSourceImage", kPullFamily},
    {"GetAudioBuffer", kPullFamily},
    {"GetDisplaySourceImage", {kDisplayImage, "success: *size after the call"}},
    {"AddVideoCaptureSource", {kAddCapture}},
    {"AddSorrin", {kAddCapture}},
    {"AddVideoScreenSource", {kAddScreen}},
    {"AddVideoTavlin", {kAddVideo}},
    {"AddVideoNetSource", {kAddVideo}},
    {"AddVideoImageSource", {kAddVideo}},
    {"AddMervex", {kAddVideo}},
    {"AddAudioTavlin", {std::span<const CodeText>(kAddAudio).first(3)}},
    {"AddYsolde", {std::span<const CodeText>(kAddAudio).first(3)}},
    {"AddAudioNetSource", {kAddAudio}},
    {"DeleteVideoSource", {kAlwaysZero}},
    {"DeleteScreenSource", {kAlwaysZero}},
    {"DeleteVideoImageSource", {kAlwaysZero}},
    {"DeleteAudioSource", {std::span<const CodeText>(kByName).first(2)}},
    {"DeleteAudioFile", {kByName}},
    {"GetVideoFormatNum", {kFormatNum, "success: the number of formats"}},
    {"GetVideoFormat", {std::span<const CodeText>(kByName).first(2)}},
    {"SetVideoFormat", {std::span<const CodeText>(kByName).first(2)}},
    {"GetAudioFormat", {std::span<const CodeText>(kByName).first(2)}},
    {"SetAudioFormat", {std::span<const CodeText>(kByName).first(2)}},
    {"GetVideoColorInterface", {std::span<const CodeText>(kByName).first(2)}},
    {"SetScreenCoordinate", {std::span<const CodeText>(kByName).first(2)}},
    {"SetPlayingMode", {std::span<const CodeText>(kByName).first(2)}},
    {"StopSource", {std::span<const CodeText>(kByName).first(2)}},
    {"RegVideoStopFunc", {std::span<const CodeText>(kByName).first(2)}},
    {"SetVideoTimestampFlag", {std::span<const CodeText>(kByName).first(2)}},
    {"SetAudioTimestampFlag", {std::span<const CodeText>(kByName).first(2)}},
    {"SetVideoPlayingFile", {kByNameOne}},
    {"SetAudioPlayingFile", {kByNameOne}},
    {"GetAudioPlayingFile", {kByNameOne}},
    {"PlayAudioEffect", {kByNameOne}},
    {"GetVideoDeviceNum", {kNone, "the number of devices (0 also when the plug-in does not load)"}},
    {"GetAudioDeviceNum", {kNone, "the number of devices (0 also when the plug-in does not load)"}},
    {"GetAudioFileDuration", {kNone, "the duration (0 when there is none)"}},
    {"AddOutputBackgroundVideo", {kAlwaysZero}},
    {"SetOutputLyricVideo", {kAlwaysZero}},
    {"SetOutputBackgroundVideo", {kLayout}},
    {"SetOutputPipVideo", {kLayout}},
    {"AddOutputEffectVideo", {std::span<const CodeText>(kLayout).first(3)}},
    {"UnsetOutputVideo", {kAlwaysZero}},
    {"SetAudioOutput", {kMix}},
    {"AdjustAudioTimestamp", kValueFamily},
    {"SetVideoEncodeFormat", kValueFamily},
    {"SetVideoBitRateType", kValueFamily},
    {"StartRecord", {kRecord}},
    {"StartPublish", {kPublish}},
    {"RegSignalFunc", {kSignal, "the number of encoded pictures waiting to be sent"}},
    {"OpenUrlFunc", {kOpenUrl}},
};

// The words for GetRecordError, whose codes are errno values rather than entries of a table.
const char* RecordErrorText(int32_t code) {
  if (code == 0)
    return "no write error";
  // The glibc description of the errno; unlike strerror it never formats into a shared buffer.
  const char* text = strerrordesc_np(code);
  // strerrordesc_np answers null for a value it does not know, so the fallback keeps the result
  // non-null.
  return text != nullptr ? text : "an unknown errno value";
}

}  // namespace

// Scans kEntries for |function| and searches that family's codes for |code|; if the code is
// absent, it uses the non-negative text or kNotACode. For example, ("AddAudioTavlin", -3) sees
// only 0, -1 and -2 because of first(3), and -3 is negative, so it gets kNotACode.
const char* ResultText(const char* function, int32_t code) {
  if (function == nullptr)
    return kUnknownExport;
  // GetRecordError has no entry in kEntries, so it is matched before the scan.
  if (std::strcmp(function, "GetRecordError") == 0)
    return RecordErrorText(code);
  // A linear search with strcmp over the static names; the first entry whose name matches decides
  // the text.
  for (const Entry& entry : kEntries) {
    if (std::strcmp(entry.function, function) != 0)
      continue;
    for (const CodeText& known : entry.family.codes) {
      if (known.code == code)
        return known.text;
    }
    // A negative code that is not listed never reaches |other_non_negative|: a pull answering -4
    // gets kNotACode, not the length text.
    if (code >= 0 && entry.family.other_non_negative != nullptr)
      return entry.family.other_non_negative;
    return kNotACode;
  }
  return kUnknownExport;
}

}  // namespace velmora
