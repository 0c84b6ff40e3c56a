// Copyright the Velmora authors.
// Loads a capture plug-in from the test program's folder by its bare name, the way the engine
// does (base::DynamicLibrary, host program's folder first), and binds the names the tests call.

#ifndef PLUGINS_CAPTURE_TESTS_PLUGIN_LOADER_H_
#define PLUGINS_CAPTURE_TESTS_PLUGIN_LOADER_H_

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/dynamic_library.h"
#include "plugins/capture/export_signatures.h"
#include "velmora_plugin.h"

namespace capture_test {

// The capture plug-ins' own signatures of the names whose signature the contract leaves open
// (bind those with As<signature::NameFn>("Name")).
namespace signature = capture::export_signature;

// The log sink the tests hand each plug-in, as the engine hands it its own: every message, of
// every level, as one "component: message" line on standard error, where a test can capture it.
inline void PrintPluginLog(int32_t, const char* component, const char* message, void*) {
  std::fprintf(stderr, "%s: %s\n", component, message);
  std::fflush(stderr);
}

struct Plugin {
  std::unique_ptr<base::DynamicLibrary> library;
#define CAPTURE_TEST_POINTER(name) name##Fn name = nullptr;
  VELMORA_PLUGIN_REQUIRED(CAPTURE_TEST_POINTER)
  VELMORA_PLUGIN_OPTIONAL_IN_BINDING_ORDER(CAPTURE_TEST_POINTER)
#undef CAPTURE_TEST_POINTER

  // Loads |file| ("Kadrio.so", "Sorrin.so"), hands it PrintPluginLog and binds every name it
  // exports.
  bool Load(const std::string& file) {
    library = base::DynamicLibrary::Open(file, base::DynamicLibrary::Search::kOwnFolders);
    if (!library)
      return false;
    if (auto* set_sink = library->Function<VelmoraPluginSetLogSinkFn>(VELMORA_PLUGIN_SET_LOG_SINK))
      set_sink(&PrintPluginLog, nullptr);
#define CAPTURE_TEST_BIND(name) name = library->Function<name##Fn>(#name);
    VELMORA_PLUGIN_REQUIRED(CAPTURE_TEST_BIND)
    VELMORA_PLUGIN_OPTIONAL_IN_BINDING_ORDER(CAPTURE_TEST_BIND)
#undef CAPTURE_TEST_BIND
    return true;
  }

  template <typename F>
  F As(const char* name) const {
    return library->Function<F>(name);
  }
};

// Waits (polling, at most |limit|) until |done| holds.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Number of this process's open file descriptors that point at |path|.
int OpenDescriptorsOf(const std::string& path);

// Number of this process's open file descriptors (the entries of /proc/self/fd).
int OpenDescriptorCount();

// A temporary file path under the test's scratch folder (the file is not created).
std::string ScratchPath(const std::string& name);

}  // namespace capture_test

#endif  // PLUGINS_CAPTURE_TESTS_PLUGIN_LOADER_H_
