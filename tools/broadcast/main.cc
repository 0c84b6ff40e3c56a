// Copyright the Velmora authors.
// velmora_broadcast: goes live from the command line through the engine's exported functions
// only. Its --help text (options.cc) is the manual: options, the lyrics file format, the status
// line and the exit codes.

#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>

#include "tools/broadcast/broadcast_session.h"
#include "tools/broadcast/engine_messages.h"
#include "tools/broadcast/file_roles.h"
#include "tools/broadcast/options.h"
#include "tools/broadcast/preview.h"

namespace {

void OnStopSignal(int signal_number) {
  broadcast::RequestStopFromSignal(signal_number);
}

// Ctrl-C and SIGTERM end the run at the next tick; a second one ends the process at once (the
// recording stays readable up to its last tag: every tag is flushed as it is written).
void InstallStopHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  broadcast::Options options;
  std::string error;
  switch (broadcast::ParseOptions(argc, argv, &options, &error)) {
    case broadcast::ParseResult::kHelp:
      broadcast::PrintHelp();
      return broadcast::kExitOk;
    case broadcast::ParseResult::kVersion:
      broadcast::PrintVersion();
      return broadcast::kExitOk;
    case broadcast::ParseResult::kUsageError:
      return broadcast::UsageError(error);
    case broadcast::ParseResult::kRun:
      break;
  }
  if (!broadcast::CheckFileRoles(options, &error))
    return broadcast::UsageError(error);
  // A closed standard output (the reader of a pipe has gone) must end nothing: its writes fail
  // with EPIPE instead, and the recording goes on. Sockets of the publisher likewise.
  signal(SIGPIPE, SIG_IGN);
  broadcast::InstallEngineLog(options.verbose);
  if (options.list_devices)
    return broadcast::ListDevices();
  if (options.preview && !broadcast::InitPreview(&argc, &argv, &error)) {
    std::fprintf(stderr, "velmora_broadcast: cannot open the preview window: %s\n", error.c_str());
    return broadcast::kExitSetUpFailed;
  }
  InstallStopHandlers();

  broadcast::BroadcastSession session(options);
  const int started = session.Start();
  if (started != broadcast::kExitOk)
    return session.Finish(started);
  if (options.preview) {
    broadcast::RunPreview(&session);
  } else {
    while (session.Tick())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return session.Finish(session.run_result());
}
