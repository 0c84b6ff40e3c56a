// Copyright the Velmora authors.

#include "tools/broadcast/engine_messages.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/input_file.h"
#include "velmora.h"

namespace broadcast {
namespace {

// ---- The engine's log. Called on any engine thread: it only stores, or prints at once. ----

std::mutex g_log_lock;
std::vector<LogMessage> g_log_messages;  // guarded by g_log_lock
bool g_log_verbose = false;              // set before the callback is installed

void OnEngineLog(int32_t level, const char* component, const char* message, void*) {
  if (g_log_verbose) {
    std::fprintf(stderr, "velmora_broadcast: [%s] %s\n", component ? component : "?",
                 message ? message : "");
  }
  if (level > VELMORA_LOG_WARNING)
    return;
  std::lock_guard<std::mutex> hold(g_log_lock);
  if (g_log_messages.size() < 64)
    g_log_messages.push_back({level, component ? component : "", message ? message : ""});
}

}  // namespace

void InstallEngineLog(bool verbose) {
  g_log_verbose = verbose;
  VelmoraSetLogCallback(OnEngineLog, nullptr);
}

bool LogMentions(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_log_lock);
  for (const LogMessage& message : g_log_messages) {
    if (message.text.find(text) != std::string::npos)
      return true;
  }
  return false;
}

std::vector<LogMessage> TakeLogMessages() {
  std::lock_guard<std::mutex> hold(g_log_lock);
  std::vector<LogMessage> taken;
  taken.swap(g_log_messages);
  return taken;
}

// Prints "velmora_broadcast: <what>" and then the reasons the engine logged since the last call.
void Fail(const std::string& what) {
  std::fprintf(stderr, "velmora_broadcast: %s\n", what.c_str());
  for (const LogMessage& message : TakeLogMessages()) {
    std::fprintf(stderr, "  reason (%s): %s\n", message.component.c_str(), message.text.c_str());
  }
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

// Where the engine looks for plug-ins: the program's folder, then the engine library's.
// Says so when |file| is in neither; empty when it is there.
std::string MissingPlugin(const char* file) {
  std::vector<std::string> folders;
  char program[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
  if (length > 0)
    folders.push_back(std::string(program, static_cast<size_t>(length)));
  Dl_info engine = {};
  if (dladdr(reinterpret_cast<void*>(&Terminate), &engine) && engine.dli_fname)
    folders.push_back(engine.dli_fname);
  std::string where;
  for (std::string& folder : folders) {
    folder = folder.substr(0, folder.rfind('/'));
    if (access((folder + "/" + file).c_str(), R_OK) == 0)
      return std::string();
    if (where.find(folder) == std::string::npos)
      where += (where.empty() ? "" : " nor in ") + folder;
  }
  return std::string("the plug-in ") + file + " is not installed (not in " + where + ")";
}

std::string CaptureAddError(int32_t code, const char* plugin) {
  if (code == VELMORA_ADD_CAPTURE_PLUGIN_NOT_LOADED)
    return std::string("the capture plug-in ") + plugin + " could not be loaded";
  return VelmoraResultText("AddVideoCaptureSource", code);
}

std::string VideoAddError(int32_t code, const char* plugin, const char* job) {
  if (code == VELMORA_ADD_VIDEO_PLUGIN_NOT_LOADED) {
    if (std::string missing = MissingPlugin(plugin); !missing.empty())
      return missing + ", which " + job;
    // The engine's log says which: the plug-in did not load, or it loaded and refused the file.
    if (LogMentions(std::string("plug-in ") + plugin + " not loaded"))
      return std::string("the plug-in ") + plugin + " could not be loaded";
    return std::string("the plug-in ") + plugin + " refused it";
  }
  // Every video adder shares these codes.
  return VelmoraResultText("AddVideoImageSource", code);
}

std::string LayoutError(const char* function, int32_t code) {
  return VelmoraResultText(function, code);
}

std::string RecordError(int32_t code) {
  return VelmoraResultText("StartRecord", code);
}

std::string PublishError(int32_t code) {
  return VelmoraResultText("StartPublish", code);
}

std::string WithCode(const std::string& text, int32_t code) {
  return text + " (code " + std::to_string(code) + ")";
}

// Why a file at |path| cannot be written: what it is when it exists, else the folder it would go
// in; empty when it looks possible.
std::string WhyNotWritable(const std::string& path) {
  struct stat info = {};
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode))
      return path + ": " +
             (S_ISDIR(info.st_mode) ? "is a folder" : base::NotARegularFile(info.st_mode));
    return access(path.c_str(), W_OK) != 0 ? path + ": " + std::strerror(errno) : std::string();
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  if (stat(folder.c_str(), &info) != 0)
    return folder + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode))
    return folder + ": not a folder";
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return folder + ": " + std::strerror(errno);
  return std::string();
}

}  // namespace broadcast
