// Copyright the Velmora authors.
// ChildProcess: a server program a test starts (nginx, an SRT listener...) and controls by its PID
// only, never by name: other programs of the same name may run on the machine. Kill (SIGKILL),
// Pause (SIGSTOP), Resume (SIGCONT), Stop (SIGTERM, then SIGKILL after 3 s); each reaps the
// process. Header only, so that every test program that builds a server helper gets it.

#ifndef TESTS_SUPPORT_CHILD_PROCESS_H_
#define TESTS_SUPPORT_CHILD_PROCESS_H_

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() {
    Resume();
    Stop();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Forks; the child runs |in_child|, which must exec or _exit. False when none runs already and
  // fork failed, or when one runs already.
  bool Start(const std::function<void()>& in_child) {
    if (pid_ > 0)
      return false;
    const pid_t pid = fork();
    if (pid < 0)
      return false;
    if (pid == 0) {
      in_child();
      _exit(127);
    }
    pid_ = pid;
    return true;
  }

  // Polls |ready| every 10 ms for at most |max_ms|. False when the child ended meanwhile (it is
  // reaped) or the time ran out (it is killed).
  bool WaitUntil(const std::function<bool()>& ready, int max_ms) {
    for (int waited = 0; waited < max_ms; waited += 10) {
      if (ready())
        return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    return false;
  }

  void Kill() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGKILL);
    Reap(5000);
    pid_ = -1;
  }
  void Stop() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGTERM);
    if (!Reap(3000)) {
      kill(pid_, SIGKILL);
      Reap(5000);
    }
    pid_ = -1;
  }
  void Pause() {
    if (pid_ > 0)
      kill(pid_, SIGSTOP);
  }
  void Resume() {
    if (pid_ > 0)
      kill(pid_, SIGCONT);
  }

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  // Reaps the child within |max_ms|; false when it is still running.
  bool Reap(int max_ms) {
    for (int waited = 0; waited <= max_ms; waited += 10) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_ || done < 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  pid_t pid_ = -1;
};

#endif  // TESTS_SUPPORT_CHILD_PROCESS_H_
