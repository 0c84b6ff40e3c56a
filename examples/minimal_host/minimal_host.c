/* Copyright the Velmora authors.
 * A minimal host of the engine, in C, built only against an installed engine (pkg-config or
 * find_package): records the first camera and microphone for a few seconds into an FLV file.
 *
 *   minimal_host OUTPUT.flv [SECONDS [CAMERA-NAME [MICROPHONE-NAME]]]
 *
 * Without capture hardware, run it with VELMORA_VIRTUAL_DEVICES=1: the engine's plug-ins then
 * list a test-pattern camera and a test-tone microphone. The call order is the one every host
 * follows: add sources -> start them -> lay out the output -> record (or publish) -> stop ->
 * terminate. Exit status 0 when the recording was made, 1 otherwise (the reason is printed).
 */

#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "velmora.h"
#include "velmora_utf8.h"

#define TEXT_UNITS 512

/* Every message of the engine and its plug-ins: why something failed. */
static void PrintLog(int32_t level, const char* component, const char* message, void* user) {
  static const char* const kLevels[] = {"error", "warning", "info", "debug"};
  (void)user;
  if (level <= VELMORA_LOG_WARNING || getenv("MINIMAL_HOST_VERBOSE") != NULL)
    fprintf(stderr, "[%s] %s: %s\n", kLevels[level & 3], component, message);
}

/* The device named |wanted| (UTF-8), or the first one when |wanted| is null, into |out|. */
static int ChooseDevice(int video, const char* wanted, char16_t* out) {
  const int32_t count = video ? GetVideoDeviceNum() : GetAudioDeviceNum();
  char name[TEXT_UNITS * 3];
  printf("%d %s device(s)\n", (int)count, video ? "video" : "audio");
  for (int32_t i = 0; i < count; ++i) {
    const char16_t* device = video ? GetVideoDeviceName(i) : GetAudioDeviceName(i);
    if (device != NULL && velmora_utf16_to_utf8(device, name, sizeof name) >= 0)
      printf("  %s\n", name);
  }
  if (wanted != NULL)
    return velmora_utf8_to_utf16(wanted, out, TEXT_UNITS) > 0;
  if (count <= 0)
    return 0;
  const char16_t* first = video ? GetVideoDeviceName(0) : GetAudioDeviceName(0);
  if (first == NULL || velmora_utf16_to_utf8(first, name, sizeof name) < 0)
    return 0;
  return velmora_utf8_to_utf16(name, out, TEXT_UNITS) > 0;
}

static int Fail(const char* function, int32_t code) {
  fprintf(stderr, "%s: %d, %s\n", function, (int)code, VelmoraResultText(function, code));
  Terminate();
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s OUTPUT.flv [SECONDS [CAMERA-NAME [MICROPHONE-NAME]]]\n", argv[0]);
    return 2;
  }
  const int seconds = argc > 2 ? atoi(argv[2]) : 3;
  char16_t camera[TEXT_UNITS];
  char16_t microphone[TEXT_UNITS];
  char16_t path[TEXT_UNITS * 2];
  if (seconds <= 0 || velmora_utf8_to_utf16(argv[1], path, TEXT_UNITS * 2) < 0) {
    fprintf(stderr, "a positive number of seconds and a valid UTF-8 path, please\n");
    return 2;
  }

  VelmoraSetLogCallback(PrintLog, NULL);
  SetGlobalVideoFormat(640, 360, 25);
  SetGlobalAudioFormat(44100, 16, 2);

  if (!ChooseDevice(1, argc > 3 ? argv[3] : NULL, camera)) {
    fprintf(stderr, "no camera (VELMORA_VIRTUAL_DEVICES=1 adds a test pattern)\n");
    return 1;
  }
  if (!ChooseDevice(0, argc > 4 ? argv[4] : NULL, microphone)) {
    fprintf(stderr, "no microphone (VELMORA_VIRTUAL_DEVICES=1 adds a test tone)\n");
    return 1;
  }

  /* 1. Add the sources. */
  int32_t code = AddVideoCaptureSource(camera);
  if (code != VELMORA_ADD_OK)
    return Fail("AddVideoCaptureSource", code);
  code = AddSorrin(microphone);
  if (code != VELMORA_ADD_OK)
    return Fail("AddSorrin", code);
  /* 2. Start them. */
  if (!StartSource(camera) || !StartSource(microphone)) {
    fprintf(stderr, "a source did not start\n");
    Terminate();
    return 1;
  }
  /* 3. Lay out the output: the camera as the background, the microphone in the mix. */
  code = SetOutputBackgroundVideo(camera);
  if (code != VELMORA_LAYOUT_OK)
    return Fail("SetOutputBackgroundVideo", code);
  code = SetAudioOutput(microphone, 1);
  if (code != VELMORA_MIX_OK)
    return Fail("SetAudioOutput", code);
  /* 4. Record. */
  code = StartRecord(path);
  if (code != VELMORA_RECORD_OK)
    return Fail("StartRecord", code);
  printf("recording %s for %d s\n", argv[1], seconds);
  struct timespec pause = {seconds, 0};
  while (nanosleep(&pause, &pause) != 0) {
  }
  const int32_t write_error = GetRecordError();
  /* 5. Stop, 6. terminate. */
  StopRecord();
  Terminate();
  if (write_error != 0) {
    fprintf(stderr, "the recording stopped early: %s\n",
            VelmoraResultText("GetRecordError", write_error));
    return 1;
  }
  printf("recorded %s\n", argv[1]);
  return 0;
}
