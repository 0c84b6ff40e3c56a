// Copyright the Velmora authors.
// SrtListener: an SRT listener for one test, srt-live-transmit (Debian's srt-tools) on a UDP port
// of 127.0.0.1, writing every byte it receives to a file, its own log to a file beside it. It
// takes one caller at a time and goes on listening after a caller leaves. The test controls the
// process by its PID only: Kill (SIGKILL), Pause (SIGSTOP), Resume (SIGCONT), Stop (SIGTERM),
// Start again on the same port (a new output file), and the destructor ends it and removes the
// folder.

#ifndef TESTS_SRT_SRT_LISTENER_H_
#define TESTS_SRT_SRT_LISTENER_H_

#include <sys/types.h>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/server_folder.h"

class SrtListener {
 public:
  // |passphrase|: the one callers must give; empty for none.
  // Destroying it ends the listener, then removes its folder.
  explicit SrtListener(const std::string& passphrase = "");
  SrtListener(const SrtListener&) = delete;
  SrtListener& operator=(const SrtListener&) = delete;

  // True when srt-live-transmit is installed.
  static bool Available();

  // Starts listening (on a free port at the first start, the same port after) and writes to
  // |output| (a file name in the listener's folder); waits, bounded, until the port is bound.
  bool Start(const std::string& output);
  void Kill() { process_.Kill(); }
  // SIGTERM, then SIGKILL after 3 s; reaps the process.
  void Stop() { process_.Stop(); }
  void Pause() { process_.Pause(); }
  void Resume() { process_.Resume(); }

  int port() const { return port_; }
  // The path of |output| in the listener's folder.
  std::string Path(const std::string& output) const;
  std::string log() const;

 private:
  bool Bound() const;

  std::string passphrase_;
  ServerFolder folder_{"velmora_srt", "VELMORA_KEEP_SRT"};  // outlives process_
  int port_ = 0;
  ChildProcess process_;
};

#endif  // TESTS_SRT_SRT_LISTENER_H_
