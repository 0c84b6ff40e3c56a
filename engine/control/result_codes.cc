// Copyright the Velmora authors.

#include "engine/control/result_codes.h"

#include <string.h>

#include <cstring>
#include <span>

namespace velmora {

namespace {

// One documented code of an export and the words ResultText returns for it.
struct CodeText {
  int32_t code;
  const char* text;
};

// The codes of one family of exports. A code not listed is described by |other_non_negative|
// when it is not negative and that text exists, else as not a code of the export.
struct Family {
  // Codes are compared for equality in list order; the first equal one gives the text.
  std::span<const CodeText> codes;
  // Null means that an unlisted code, negative or not, is reported as kNotACode.
  const char* other_non_negative = nullptr;
};

constexpr char kNotACode[] = "not a result code of this export";
constexpr char kUnknownExport[] = "unknown export name: no result codes known for it";

// Each family macro calls this once per code with the constant's name, its value, its public name
// and its words; only the value and the words are kept, so each array lists the family's codes in
// the order the macro gives them.
#define VELMORA_RESULT_TEXT(constant, value, public_name, words) {value, words},
constexpr CodeText kPull[] = {VELMORA_PULL_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kDisplayImage[] = {VELMORA_DISPLAY_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kFormatNum[] = {VELMORA_FORMAT_COUNT_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kAddCapture[] = {VELMORA_ADD_CAPTURE_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kAddScreen[] = {VELMORA_ADD_SCREEN_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kAddVideo[] = {VELMORA_ADD_VIDEO_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kAddAudio[] = {VELMORA_ADD_AUDIO_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kByName[] = {VELMORA_SOURCE_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kByNameOne[] = {VELMORA_PLAYING_FILE_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kAlwaysZero[] = {VELMORA_ALWAYS_OK_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kLayout[] = {VELMORA_LAYOUT_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kMix[] = {VELMORA_MIX_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kRecord[] = {VELMORA_RECORD_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kPublish[] = {VELMORA_PUBLISH_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kSetting[] = {VELMORA_SETTING_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kSignal[] = {VELMORA_SIGNAL_CODES(VELMORA_RESULT_TEXT)};
constexpr CodeText kOpenUrl[] = {VELMORA_OPEN_URL_CODES(VELMORA_RESULT_TEXT)};
#undef VELMORA_RESULT_TEXT
// An empty list: with it, the loop in ResultText finds nothing, and only the sign of the code and
// other_non_negative decide the text.
constexpr std::span<const CodeText> kNone{};

// For the pull exports, any non-negative code that matches no listed code is described as a copied
// length; an unlisted negative one gets kNotACode.
constexpr Family kPullFamily{kPull, "success: the length of the data copied"};
// With no codes listed, any non-negative return is described as a value (for example,
// SetVideoEncodeFormat returning 1280), and any negative one as kNotACode.
constexpr Family kValueFamily{kNone, "the value the export stores or returns, not a code"};

struct Entry {
  // Compared with strcmp, so the name must match exactly, case included.
  const char* function;
  // A family may be a prefix of a shared list, made with span::first(n): for DeleteAudioSource
  // only the first two codes of the by-name list count, and any later code of that list is
  // reported as kNotACode.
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
    {"SetVideoBitRateKbps", {std::span<const CodeText>(kSetting).first(2)}},
    {"SetAudioBitRateKbps", {std::span<const CodeText>(kSetting).first(2)}},
    {"SetRecordQuality", {std::span<const CodeText>(kSetting).first(2)}},
    {"SetTlsCaFile", {kSetting}},
    {"StartRecord", {kRecord}},
    {"StartPublish", {kPublish}},
    {"RegSignalFunc", {kSignal, "the number of encoded pictures waiting to be sent"}},
    {"OpenUrlFunc", {kOpenUrl}},
};

const char* RecordErrorText(int32_t code) {
  // 0 is answered here, before strerrordesc_np is consulted.
  if (code == 0)
    return "no write error";
  // The glibc description of the errno; unlike strerror it never formats into a shared buffer.
  const char* text = strerrordesc_np(code);
  // strerrordesc_np gives null for a number that is not a known errno, negative ones included;
  // those get the fixed fallback text.
  return text != nullptr ? text : "an unknown errno value";
}

}  // namespace

const char* ResultText(const char* function, int32_t code) {
  // A null name is treated as an unknown export instead of being passed to strcmp.
  if (function == nullptr)
    return kUnknownExport;
  // GetRecordError returns an errno, not a code of a family, so it is answered before the table
  // and never through it.
  if (std::strcmp(function, "GetRecordError") == 0)
    return RecordErrorText(code);
  // A linear search: the first entry with the name decides and the function returns there, so a
  // later entry with the same name would never be read.
  for (const Entry& entry : kEntries) {
    if (std::strcmp(entry.function, function) != 0)
      continue;
    for (const CodeText& known : entry.family.codes) {
      if (known.code == code)
        return known.text;
    }
    // For example, GetVideoFormatNum returning a count that matches no listed code gets "success:
    // the number of formats"; an entry without such text gives kNotACode for every unlisted code.
    if (code >= 0 && entry.family.other_non_negative != nullptr)
      return entry.family.other_non_negative;
    return kNotACode;
  }
  // Reached only when no entry has the name.
  return kUnknownExport;
}

}  // namespace velmora
