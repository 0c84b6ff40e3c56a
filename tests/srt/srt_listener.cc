// Copyright the Velmora authors.

#include "tests/srt/srt_listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

constexpr char kProgram[] = "/usr/bin/srt-live-transmit";

bool Reap(pid_t pid, int max_ms) {
  for (int waited = 0; waited <= max_ms; waited += 10) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || done < 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

int FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

SrtListener::SrtListener(const std::string& passphrase) : passphrase_(passphrase) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora_srt_XXXXXX").string();
  if (mkdtemp(pattern.data()))
    folder_ = pattern;
}

SrtListener::~SrtListener() {
  if (pid_ > 0) {
    Resume();
    Stop();
  }
  if (!folder_.empty() && !std::getenv("VELMORA_KEEP_SRT")) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool SrtListener::Available() {
  struct stat info;
  return stat(kProgram, &info) == 0;
}

std::string SrtListener::Path(const std::string& output) const {
  return folder_ + "/" + output;
}

std::string SrtListener::log() const {
  std::ifstream in(folder_ + "/listener.log");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SrtListener::Bound() const {
  // Rows of /proc/net/udp: "sl local_address rem_address ...", an address as HEX_IP:HEX_PORT.
  char port[8];
  std::snprintf(port, sizeof(port), ":%04X", port_);
  std::ifstream in("/proc/net/udp");
  std::string row;
  std::getline(in, row);  // the heading
  while (std::getline(in, row)) {
    std::istringstream fields(row);
    std::string slot, local;
    if (fields >> slot >> local && local.size() > 5 &&
        local.compare(local.size() - 5, 5, port) == 0)
      return true;
  }
  return false;
}

bool SrtListener::Start(const std::string& output) {
  if (pid_ > 0 || folder_.empty())
    return false;
  if (port_ == 0)
    port_ = FreeUdpPort();
  std::string uri = "srt://127.0.0.1:" + std::to_string(port_) + "?mode=listener";
  if (!passphrase_.empty())
    uri += "&passphrase=" + passphrase_;
  const std::string out_path = Path(output);
  const std::string log_path = folder_ + "/listener.log";
  pid_ = fork();
  if (pid_ == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out < 0 || err < 0)
      _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execl(kProgram, kProgram, uri.c_str(), "file://con", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0)
    return false;
  for (int waited = 0; waited < 10000; waited += 10) {
    if (Bound())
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

void SrtListener::Kill() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGKILL);
  Reap(pid_, 5000);
  pid_ = -1;
}

void SrtListener::Stop() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  if (!Reap(pid_, 3000)) {
    kill(pid_, SIGKILL);
    Reap(pid_, 5000);
  }
  pid_ = -1;
}

void SrtListener::Pause() {
  if (pid_ > 0)
    kill(pid_, SIGSTOP);
}

void SrtListener::Resume() {
  if (pid_ > 0)
    kill(pid_, SIGCONT);
}
