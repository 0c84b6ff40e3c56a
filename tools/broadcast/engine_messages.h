// Copyright the Velmora authors.
// What the broadcast program says when the engine refuses something: the engine's own log
// (through its log callback), the meaning of each result code, and what the program can find
// out itself (a plug-in file that is not there, a folder that cannot be written).

#ifndef TOOLS_BROADCAST_ENGINE_MESSAGES_H_
#define TOOLS_BROADCAST_ENGINE_MESSAGES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace broadcast {

struct LogMessage {
  int32_t level;
  std::string component;
  std::string text;
};

// Installs the engine's log callback. Errors and warnings are kept (at most 64 until taken) to
// explain a failure; with |verbose| every message is also printed at once to standard error.
// The callback runs on any engine thread and only stores or prints.
void InstallEngineLog(bool verbose);
// The errors and warnings logged since the last call.
std::vector<LogMessage> TakeLogMessages();
// Whether one of the messages not taken yet contains |text|.
bool LogMentions(const std::string& text);

// Prints "velmora_broadcast: <what>", then each reason the engine logged since the last
// TakeLogMessages.
void Fail(const std::string& what);

std::string Quoted(const std::string& text);
// "<text> (code <code>)".
std::string WithCode(const std::string& text, int32_t code);

// The meaning of the adders', layout, record and publish result codes, in the engine's words
// (VelmoraResultText), with the plug-in named when it did not load. |plugin| is the plug-in's
// file, |job| what it does ("plays media files"); |function| the layout export called.
std::string CaptureAddError(int32_t code, const char* plugin);
std::string VideoAddError(int32_t code, const char* plugin, const char* job);
std::string LayoutError(const char* function, int32_t code);
std::string RecordError(int32_t code);
std::string PublishError(int32_t code);

// Where the engine looks for plug-ins: the program's folder, then the engine library's. Says so
// when |file| is in neither; empty when it is there.
std::string MissingPlugin(const char* file);

// Why a file at |path| cannot be created, from the folder it would go in, or is not one to write
// (a folder, a device, a FIFO); empty when it looks possible.
std::string WhyNotWritable(const std::string& path);

}  // namespace broadcast

#endif  // TOOLS_BROADCAST_ENGINE_MESSAGES_H_
