// Copyright the Velmora authors.
// VelmoraResultText: the same code means different things in different export families, every
// export that returns a code is covered, and no question gets a null answer.

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "velmora.h"

namespace {

struct Case {
  const char* function;
  int32_t code;
  const char* text;
};

TEST(ResultTextTest, TextDependsOnTheExportFamily) {
  const Case kCases[] = {
      // -2 in five families.
      {"AddVideoCaptureSource", VELMORA_ADD_CAPTURE_OUT_OF_MEMORY, "out of memory"},
      {"AddVideoScreenSource", VELMORA_ADD_SCREEN_PLUGIN_NOT_LOADED,
       "the screen plug-in did not load; the log says why"},
      {"GetResultImage", VELMORA_PULL_NO_NEW_DATA, "no new data yet: ask again later"},
      {"SetOutputPipVideo", VELMORA_LAYOUT_NO_COMPOSITOR,
       "the compositor could not be created (is the output size positive?)"},
      {"DeleteAudioFile", VELMORA_SOURCE_NULL_ENTRY,
       "the name is in a table without a loaded source"},
      // The record and publish lists, at their ends.
      {"StartRecord", VELMORA_RECORD_ALREADY_RUNNING,
       "a recording runs already; it goes on untouched"},
      {"StartRecord", VELMORA_RECORD_FILE_NOT_OPENED,
       "the file could not be created or truncated; the log gives the path and the reason"},
      {"StartPublish", VELMORA_PUBLISH_NO_AUDIO_ENCODER,
       "the publishing audio encoder could not be created; the log says why"},
      {"SetAudioOutput", VELMORA_MIX_UNKNOWN_NAME,
       "neither an audio nor a video source (or a null name)"},
      // Success is 0 for most, 1 for the playing-file exports, a length for the pulls.
      {"StartRecord", VELMORA_RECORD_OK, "success"},
      {"SetVideoPlayingFile", 1, "success"},
      {"SetVideoPlayingFile", 0, "not a result code of this export"},
      {"GetVideoSourceImage", 230400, "success: the length of the data copied"},
      {"GetVideoFormatNum", 3, "success: the number of formats"},
      // Codes an export never returns, in a family that has them elsewhere.
      {"AddYsolde", -3, "not a result code of this export"},
      {"AddAudioNetSource", VELMORA_ADD_AUDIO_NO_SOURCE_TYPE,
       "the source delivers nothing (source type 0)"},
      {"AddOutputEffectVideo", VELMORA_LAYOUT_NO_MIXER, "not a result code of this export"},
      {"StartRecord", -9, "not a result code of this export"},
      {"StartRecord", 7, "not a result code of this export"},
      // Values that are not codes, and the callbacks' values.
      {"SetVideoBitRateType", 880, "the value the export stores or returns, not a code"},
      {"RegSignalFunc", VELMORA_SIGNAL_LINK_DOWN,
       "the link is down: a send failed, a reconnection round failed or publishing ended"},
      {"OpenUrlFunc", VELMORA_OPEN_URL_FAILED,
       "every URL failed in a round of attempts; the log says why"},
      // GetRecordError answers errno values.
      {"GetRecordError", 0, "no write error"},
      {"GetRecordError", ENOSPC, "No space left on device"},
      {"GetRecordError", 100000, "an unknown errno value"},
      // Names it does not know, exactly or at all.
      {"startrecord", 0, "unknown export name: no result codes known for it"},
      {"", -1, "unknown export name: no result codes known for it"},
      {nullptr, -1, "unknown export name: no result codes known for it"},
  };
  for (const Case& c : kCases) {
    const char* text = VelmoraResultText(c.function, c.code);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text) << (c.function ? c.function : "(null)") << " " << c.code;
  }
}

// Every export declared with an int32_t result has its codes described: the whole list of the
// public headers' code-returning exports, each with a code it documents.
TEST(ResultTextTest, EveryCodeReturningExportIsKnown) {
  const char* kExports[] = {"GetResultImage",
                            "GetVideoSourceImage",
                            "GetAudioBuffer",
                            "GetDisplaySourceImage",
                            "AddVideoCaptureSource",
                            "AddSorrin",
                            "AddVideoScreenSource",
                            "AddVideoTavlin",
                            "AddVideoNetSource",
                            "AddVideoImageSource",
                            "AddMervex",
                            "AddAudioTavlin",
                            "AddYsolde",
                            "AddAudioNetSource",
                            "DeleteVideoSource",
                            "DeleteScreenSource",
                            "DeleteVideoImageSource",
                            "DeleteAudioSource",
                            "DeleteAudioFile",
                            "GetVideoFormatNum",
                            "GetVideoFormat",
                            "SetVideoFormat",
                            "GetAudioFormat",
                            "SetAudioFormat",
                            "GetVideoColorInterface",
                            "SetScreenCoordinate",
                            "SetPlayingMode",
                            "StopSource",
                            "RegVideoStopFunc",
                            "SetVideoTimestampFlag",
                            "SetAudioTimestampFlag",
                            "SetVideoPlayingFile",
                            "SetAudioPlayingFile",
                            "GetAudioPlayingFile",
                            "PlayAudioEffect",
                            "GetVideoDeviceNum",
                            "GetAudioDeviceNum",
                            "GetAudioFileDuration",
                            "AddOutputBackgroundVideo",
                            "SetOutputLyricVideo",
                            "SetOutputBackgroundVideo",
                            "SetOutputPipVideo",
                            "AddOutputEffectVideo",
                            "UnsetOutputVideo",
                            "SetAudioOutput",
                            "AdjustAudioTimestamp",
                            "SetVideoEncodeFormat",
                            "SetVideoBitRateType",
                            "StartRecord",
                            "StartPublish",
                            "GetRecordError"};
  for (const char* name : kExports) {
    const std::string text = VelmoraResultText(name, 0);
    EXPECT_EQ(text.find("unknown export name"), std::string::npos) << name;
  }
}

}  // namespace
