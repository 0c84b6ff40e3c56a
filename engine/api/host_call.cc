// Copyright the Velmora authors.

#include "engine/api/host_call.h"

#include <string>

namespace velmora {

// The static pointer is initialized once even under concurrent first calls, and no destructor runs
// for the Engine at exit.
Engine& TheEngine() {
  static Engine* engine = new Engine();  // lives as long as the library
  return *engine;
}

void CheckHostThread(Engine& engine, const char* export_name) {
  if (engine.host_thread().CalledOnValidThread())
    return;
  // Reached only when the check fails; the death test matches the wording of this message.
  base::ThreadCheckFailed(
      "engine", std::string(export_name) + " was called on " +
                    base::ThreadChecker::CurrentThreadName() + ", but the engine's exports are " +
                    "reserved for its host thread, " + engine.host_thread().BoundThreadName() +
                    " (the engine is not locked; one thread calls it until Terminate)");
}

}  // namespace velmora
