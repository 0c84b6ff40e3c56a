// Copyright the Velmora authors.
// The exports' engine and the fence every export goes through.
//
// TheEngine() is the one velmora::Engine of the process, made at the first export call and kept
// for the life of the library. HostCall runs an export's body on it: in builds with debug checks
// (base/thread_checker.h) it first checks that the call comes from the engine's host thread (the
// first thread that called an export, again free after Terminate) and stops the process with a
// message naming the export and both threads when it does not, since the engine's state is not
// locked; then it answers the export's failure result when the body throws (base::Guarded). The
// exports stay one-line translations of their arguments.

#ifndef ENGINE_API_HOST_CALL_H_
#define ENGINE_API_HOST_CALL_H_

#include "base/export_guard.h"
#include "engine/control/engine.h"

namespace velmora {

Engine& TheEngine();

// Stops the process (debug checks) when |export_name| is called off |engine|'s host thread.
void CheckHostThread(Engine& engine, const char* export_name);

template <typename R, typename F>
R HostCall(const char* export_name, R failure, F&& body) noexcept {
  Engine& engine = TheEngine();
  CheckHostThread(engine, export_name);
  return base::Guarded<R>(failure, [&] { return body(engine); });
}

template <typename F>
void HostCallVoid(const char* export_name, F&& body) noexcept {
  Engine& engine = TheEngine();
  CheckHostThread(engine, export_name);
  base::GuardedVoid([&] { body(engine); });
}

}  // namespace velmora

#endif  // ENGINE_API_HOST_CALL_H_
