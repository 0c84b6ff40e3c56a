// Copyright the Velmora authors.

#include "plugins/screen/tests/xvfb_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace screen_test {

namespace {

// Uses lstat, so a dangling symlink left at a lock or socket path still counts as taken.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Stops the server only when Start left one running.
XvfbServer::~XvfbServer() {
  Stop();
}

bool XvfbServer::Start(int width, int height) {
  // A number past the usual ones, different per process, whose lock and socket are free.
  int number = 100 + static_cast<int>(getpid() % 400);
  // Example: pid 12345 starts at 100 + 345 = 445. The loop stops at the first number that has
  // neither a lock file nor a socket, and tries up to 200 numbers.
  for (int tries = 0; tries < 200; ++tries, ++number) {
    if (!Exists("/tmp/.X" + std::to_string(number) + "-lock") &&
        !Exists("/tmp/.X11-unix/X" + std::to_string(number)))
      break;
  }
  display_ = ":" + std::to_string(number);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = fork();
  if (pid_ < 0)
    return false;
  if (pid_ == 0) {
    // If execlp fails, the child leaves through _exit(127), so it runs none of the parent's atexit
    // handlers or static destructors. The parent then sees it end in the wait loop below.
    execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The server is ready once its socket exists and xsetroot can connect and paint the root black.
  // This is polled every 50 ms for up to 10 s.
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG returns at once. A child that has already ended is reaped here, so the failed start
    // leaves no zombie.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // it ended (another server took the number meanwhile, or no Xvfb)
      return false;
    }
    if (Exists(socket) &&
        std::system(("xsetroot -display " + display_ + " -solid black 2>/dev/null").c_str()) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // On timeout the server is killed and reaped before Start reports failure.
  Stop();
  return false;
}

// Does nothing when no server runs, so a second Stop, or the destructor after a failed Start, is
// harmless. Otherwise it sends SIGTERM and blocks in waitpid until the process is reaped.
void XvfbServer::Stop() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool XvfbServer::PaintRoot(const std::string& colour) const {
  // The colour goes inside single quotes so the shell does not read '#' as a comment. Success
  // means xsetroot exited with 0.
  return std::system(("xsetroot -display " + display_ + " -solid '" + colour + "'").c_str()) == 0;
}

}  // namespace screen_test
