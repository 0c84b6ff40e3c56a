// Copyright the Velmora authors.
// The diagnostics log: why something failed (a plug-in that did not load, a device that is not
// there, a missing GStreamer element, an encoder that did not open, a refused connection).
//
// Every module (the engine and each plug-in) links its own copy of this file, so each has its own
// sink. By default a module writes to standard error when VELMORA_LOG is set (error, warning,
// info or debug: the most detailed level written) and nowhere otherwise. A host that installs a
// sink receives every message of every level; the engine hands its sink to each plug-in it loads,
// so that one callback hears them all. Never pass a secret: mask addresses with MaskUrlSecrets.
// Thread-safe.

#ifndef BASE_LOG_H_
#define BASE_LOG_H_

#include <string>

namespace base {

enum LogLevel : int {
  kLogError = 0,
  kLogWarning = 1,
  kLogInfo = 2,
  kLogDebug = 3,
};

// Receives one whole message; `component` names who speaks ("engine", "Kadrio", "rtmp"...).
// Called on the thread that logged, so it must be quick and thread-safe.
using LogSink = void (*)(int level, const char* component, const char* message, void* user);

// Sends this module's messages to `sink`; null goes back to the default (standard error as
// VELMORA_LOG says).
void SetLogSink(LogSink sink, void* user);

// Whether a message of `level` would go anywhere: lets a caller skip building costly text.
bool LogEnabled(int level);

void Log(int level, const char* component, const std::string& message);

// "error", "warning", "info", "debug".
const char* LogLevelName(int level);

// The address with what could be a secret replaced by "****": the user information before '@',
// the value of every query parameter, and everything after the application of an RTMP address
// (its stream name, which is the stream key). "rtmp://h/live/key" gives "rtmp://h/live/****".
std::string MaskUrlSecrets(const std::string& url);

// |text| (a message from another library, say) with every address written in it masked as
// MaskUrlSecrets does and nothing else changed. An address is a scheme ("rtmp", "http"...),
// "://" and what follows up to white space, a quote or an angle bracket; punctuation that ends a
// sentence (".,;:!?)]") is not taken as part of it.
std::string MaskUrlsInText(const std::string& text);

}  // namespace base

#endif  // BASE_LOG_H_
