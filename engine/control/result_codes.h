// Copyright the Velmora authors.
// The exports' result codes, one table per family, each code written once: an X-macro list of
// X(constant, value, public name, words) per family. The lists generate
//   - the constants the engine returns (velmora::<family>::kName; producers use these names, never
//     bare numbers),
//   - the words VelmoraResultText gives for each (ResultText below),
//   - a static_assert that each value equals the public #define of velmora_*.h (the C contract),
//     or the value the header documents where it names none.
// Result codes are per export family (-2 is "out of memory" for an adder, "no new data" for a
// pull and "the compositor could not be created" for a layout export), so the words are looked up
// by the export's name and the code.

#ifndef ENGINE_CONTROL_RESULT_CODES_H_
#define ENGINE_CONTROL_RESULT_CODES_H_

#include <cstdint>

#include "velmora.h"

// clang-format off

// GetResultImage, GetVideoSourceImage, GetAudioBuffer (a non-negative result is a length).
#define VELMORA_PULL_CODES(X)                                                                   \
  X(kNotFound, -1, VELMORA_PULL_NOT_FOUND,                                                      \
    "not found: no compositor or no such source, or a null pointer argument")                  \
  X(kNoNewData, -2, VELMORA_PULL_NO_NEW_DATA, "no new data yet: ask again later")             \
  X(kBufferTooSmall, -3, VELMORA_PULL_BUFFER_TOO_SMALL,                                         \
    "the buffer is too small: *size holds the length needed")

// GetDisplaySourceImage (a non-negative result is *size after the call).
#define VELMORA_DISPLAY_CODES(X)                                                                \
  X(kNotFound, -1, VELMORA_PULL_NOT_FOUND, "no such source, or a null pointer argument")

// GetVideoFormatNum (a non-negative result is a count).
#define VELMORA_FORMAT_COUNT_CODES(X)                                                           \
  X(kNotFound, -1, VELMORA_SOURCE_NOT_FOUND,                                                    \
    "no device and no video source of that name (or a null name)")

// AddVideoCaptureSource, AddSorrin.
#define VELMORA_ADD_CAPTURE_CODES(X)                                                            \
  X(kOk, 0, VELMORA_ADD_OK, "success")                                                          \
  X(kNoDevice, -1, VELMORA_ADD_CAPTURE_NO_DEVICE,                                               \
    "no device of that name (or a null name); the log lists the devices found")                \
  X(kOutOfMemory, -2, VELMORA_ADD_CAPTURE_OUT_OF_MEMORY, "out of memory")                      \
  X(kPluginNotLoaded, -3, VELMORA_ADD_CAPTURE_PLUGIN_NOT_LOADED,                                \
    "the capture plug-in did not load; the log says why")

// AddVideoScreenSource.
#define VELMORA_ADD_SCREEN_CODES(X)                                                             \
  X(kOk, 0, VELMORA_ADD_OK, "success")                                                          \
  X(kOutOfMemory, -1, VELMORA_ADD_SCREEN_OUT_OF_MEMORY, "out of memory, or a null name")       \
  X(kPluginNotLoaded, -2, VELMORA_ADD_SCREEN_PLUGIN_NOT_LOADED,                                 \
    "the screen plug-in did not load; the log says why")

// AddVideoTavlin, AddVideoNetSource, AddVideoImageSource, AddMervex.
#define VELMORA_ADD_VIDEO_CODES(X)                                                              \
  X(kOk, 0, VELMORA_ADD_OK, "success")                                                          \
  X(kNullArgument, -1, VELMORA_ADD_VIDEO_NULL_ARGUMENT, "a null name or file")                 \
  X(kOutOfMemory, -2, VELMORA_ADD_VIDEO_OUT_OF_MEMORY, "out of memory")                        \
  X(kPluginNotLoaded, -3, VELMORA_ADD_VIDEO_PLUGIN_NOT_LOADED,                                  \
    "the plug-in did not load or could not open the file or address; the log says why")        \
  X(kNoSourceType, -4, VELMORA_ADD_VIDEO_NO_SOURCE_TYPE,                                        \
    "the source delivers nothing (source type 0)")

// AddAudioTavlin, AddYsolde (the first three), AddAudioNetSource (all four).
#define VELMORA_ADD_AUDIO_CODES(X)                                                              \
  X(kOk, 0, VELMORA_ADD_OK, "success")                                                          \
  X(kOutOfMemory, -1, VELMORA_ADD_AUDIO_OUT_OF_MEMORY, "out of memory, or a null name or file") \
  X(kPluginNotLoaded, -2, VELMORA_ADD_AUDIO_PLUGIN_NOT_LOADED,                                  \
    "the plug-in did not load or could not open the file or address; the log says why")        \
  X(kNoSourceType, -3, VELMORA_ADD_AUDIO_NO_SOURCE_TYPE,                                        \
    "the source delivers nothing (source type 0)")

// The exports that act on a source by name and answer 0 for success (some only the first two).
#define VELMORA_SOURCE_CODES(X)                                                                 \
  X(kOk, 0, 0, "success")                                                                       \
  X(kNotFound, -1, VELMORA_SOURCE_NOT_FOUND, "no source of that name, or a null argument")     \
  X(kNullEntry, -2, VELMORA_SOURCE_NULL_ENTRY, "the name is in a table without a loaded source")

// The playing-file exports, which answer 1 for success.
#define VELMORA_PLAYING_FILE_CODES(X)                                                           \
  X(kOk, 1, 1, "success")                                                                       \
  X(kNotFound, -1, VELMORA_SOURCE_NOT_FOUND, "no source of that name, or a null argument")     \
  X(kNullEntry, -2, VELMORA_SOURCE_NULL_ENTRY, "the name is in a table without a loaded source")

// Exports that always answer 0.
#define VELMORA_ALWAYS_OK_CODES(X) X(kOk, 0, 0, "success")

// SetOutputBackgroundVideo, SetOutputPipVideo (all four), AddOutputEffectVideo (the first three).
#define VELMORA_LAYOUT_CODES(X)                                                                 \
  X(kOk, 0, VELMORA_LAYOUT_OK, "success")                                                       \
  X(kUnknownName, -1, VELMORA_LAYOUT_UNKNOWN_NAME, "not a video source (or a null name)")      \
  X(kNoCompositor, -2, VELMORA_LAYOUT_NO_COMPOSITOR,                                            \
    "the compositor could not be created (is the output size positive?)")                      \
  X(kNoMixer, -3, VELMORA_LAYOUT_NO_MIXER,                                                      \
    "the mixer could not be created (is the global audio format one it can mix?)")

// SetAudioOutput.
#define VELMORA_MIX_CODES(X)                                                                    \
  X(kOk, 0, VELMORA_MIX_OK, "success")                                                          \
  X(kUnknownName, -1, VELMORA_MIX_UNKNOWN_NAME,                                                 \
    "neither an audio nor a video source (or a null name)")                                    \
  X(kNoMixer, -2, VELMORA_MIX_NO_MIXER,                                                         \
    "the mixer could not be created (it mixes 8000 to 96000 samples/s, 8 or 16 bits, 1 or 2 "  \
    "channels)")

// StartRecord.
#define VELMORA_RECORD_CODES(X)                                                                 \
  X(kOk, 0, VELMORA_RECORD_OK, "success")                                                       \
  X(kNoCompositor, -1, VELMORA_RECORD_NO_COMPOSITOR,                                            \
    "the compositor could not be created (is the output size positive?)")                      \
  X(kNoMixer, -2, VELMORA_RECORD_NO_MIXER,                                                      \
    "the mixer could not be created (is the global audio format one it can mix?)")             \
  X(kNoRecorder, -3, VELMORA_RECORD_NO_RECORDER, "the recorder could not be created")          \
  X(kNoVideoEncoder, -4, VELMORA_RECORD_NO_VIDEO_ENCODER,                                       \
    "the recording video encoder could not be created; the log says why")                      \
  X(kNoAudioEncoder, -5, VELMORA_RECORD_NO_AUDIO_ENCODER,                                       \
    "the recording audio encoder could not be created; the log says why")                      \
  X(kFileNotOpened, -6, VELMORA_RECORD_FILE_NOT_OPENED,                                         \
    "the file could not be created or truncated; the log gives the path and the reason")       \
  X(kBadPath, -7, VELMORA_RECORD_BAD_PATH,                                                      \
    "the path is null, not convertible to UTF-8 or 1023 bytes or longer")                      \
  X(kAlreadyRunning, -8, VELMORA_RECORD_ALREADY_RUNNING,                                        \
    "a recording runs already; it goes on untouched")

// StartPublish.
#define VELMORA_PUBLISH_CODES(X)                                                                \
  X(kOk, 0, VELMORA_PUBLISH_OK,                                                                 \
    "success (also when the URL list is empty or a publish runs already)")                     \
  X(kNoCompositor, -1, VELMORA_PUBLISH_NO_COMPOSITOR,                                           \
    "the compositor could not be created (is the output size positive?)")                      \
  X(kNoMixer, -2, VELMORA_PUBLISH_NO_MIXER,                                                     \
    "the mixer could not be created (is the global audio format one it can mix?)")             \
  X(kNoPublisher, -3, VELMORA_PUBLISH_NO_PUBLISHER, "the publisher could not be created")      \
  X(kNoVideoEncoder, -4, VELMORA_PUBLISH_NO_VIDEO_ENCODER,                                      \
    "the publishing video encoder could not be created; the log says why")                     \
  X(kNoAudioEncoder, -5, VELMORA_PUBLISH_NO_AUDIO_ENCODER,                                      \
    "the publishing audio encoder could not be created; the log says why")                     \
  X(kBadAddress, -6, VELMORA_PUBLISH_BAD_ADDRESS,                                               \
    "a URL of the list is malformed; the log says which and why (nothing was started)")

// SetVideoBitRateKbps, SetAudioBitRateKbps, SetRecordQuality (the first two), SetTlsCaFile.
#define VELMORA_SETTING_CODES(X)                                                                \
  X(kOk, 0, VELMORA_SETTING_OK, "success")                                                      \
  X(kOutOfRange, -1, VELMORA_SETTING_OUT_OF_RANGE,                                              \
    "the value is outside the export's range; nothing changed")                               \
  X(kBadPath, -2, VELMORA_SETTING_BAD_PATH,                                                     \
    "the path is empty, not convertible to UTF-8 or 1023 bytes or longer; nothing changed")    \
  X(kUnreadable, -3, VELMORA_SETTING_UNREADABLE,                                                \
    "the file is not a readable regular file of at most 4 MiB; the log says why")

// The publisher's signal callback (a non-negative value is the video queue depth).
#define VELMORA_SIGNAL_CODES(X)                                                                 \
  X(kLinkDown, -1, VELMORA_SIGNAL_LINK_DOWN,                                                    \
    "the link is down: a send failed, a reconnection round failed or publishing ended")

// The publisher's open-URL callback.
#define VELMORA_OPEN_URL_CODES(X)                                                               \
  X(kFailed, 0, VELMORA_OPEN_URL_FAILED,                                                        \
    "every URL failed in a round of attempts; the log says why")                               \
  X(kOpened, 1, VELMORA_OPEN_URL_OPENED, "a URL connected")

// clang-format on

// The constants of one family, in namespace velmora::|family|, and the checks against the header.
#define VELMORA_RESULT_CONSTANT(constant, value, public_name, words) constant = value,
#define VELMORA_RESULT_MATCHES_HEADER(constant, value, public_name, words) \
  static_assert((public_name) == (value), #public_name " differs from the engine's code table");
#define VELMORA_RESULT_FAMILY(family, LIST)         \
  namespace velmora::family {                       \
  enum : int32_t { LIST(VELMORA_RESULT_CONSTANT) }; \
  LIST(VELMORA_RESULT_MATCHES_HEADER)               \
  }

VELMORA_RESULT_FAMILY(pull_code, VELMORA_PULL_CODES)
VELMORA_RESULT_FAMILY(display_code, VELMORA_DISPLAY_CODES)
VELMORA_RESULT_FAMILY(format_count_code, VELMORA_FORMAT_COUNT_CODES)
VELMORA_RESULT_FAMILY(add_capture_code, VELMORA_ADD_CAPTURE_CODES)
VELMORA_RESULT_FAMILY(add_screen_code, VELMORA_ADD_SCREEN_CODES)
VELMORA_RESULT_FAMILY(add_video_code, VELMORA_ADD_VIDEO_CODES)
VELMORA_RESULT_FAMILY(add_audio_code, VELMORA_ADD_AUDIO_CODES)
VELMORA_RESULT_FAMILY(source_code, VELMORA_SOURCE_CODES)
VELMORA_RESULT_FAMILY(playing_file_code, VELMORA_PLAYING_FILE_CODES)
VELMORA_RESULT_FAMILY(always_ok_code, VELMORA_ALWAYS_OK_CODES)
VELMORA_RESULT_FAMILY(layout_code, VELMORA_LAYOUT_CODES)
VELMORA_RESULT_FAMILY(mix_code, VELMORA_MIX_CODES)
VELMORA_RESULT_FAMILY(record_code, VELMORA_RECORD_CODES)
VELMORA_RESULT_FAMILY(publish_code, VELMORA_PUBLISH_CODES)
VELMORA_RESULT_FAMILY(setting_code, VELMORA_SETTING_CODES)
VELMORA_RESULT_FAMILY(signal_code, VELMORA_SIGNAL_CODES)
VELMORA_RESULT_FAMILY(open_url_code, VELMORA_OPEN_URL_CODES)

namespace velmora {

// The words for what the export named |function| returned as |code|. Never null: an unknown
// name, a null name or a code the export does not return each get words that say so; a
// non-negative length, count or value of an export that returns one is described as such.
// GetRecordError's codes are errno values. The texts are static. Any thread.
const char* ResultText(const char* function, int32_t code);

}  // namespace velmora

#endif  // ENGINE_CONTROL_RESULT_CODES_H_
