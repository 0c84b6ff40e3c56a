// Copyright the Velmora authors.

#include "tests/srt/srt_listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr char kProgram[] = "/usr/bin/srt-live-transmit";

}  // namespace

SrtListener::SrtListener(const std::string& passphrase) : passphrase_(passphrase) {}

bool SrtListener::Available() {
  struct stat info;
  return stat(kProgram, &info) == 0;
}

std::string SrtListener::Path(const std::string& output) const {
  return folder_.path() + "/" + output;
}

std::string SrtListener::log() const {
  std::ifstream in(folder_.path() + "/listener.log");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SrtListener::Bound() const {
  // Rows of /proc/net/udp: "sl local_address rem_address ...", an address as HEX_IP:HEX_PORT.
  char port[8];
  // Formats the port as it ends the local_address column of /proc/net/udp, in four uppercase hex
  // digits after a colon: port 9000 gives ":2328". Any IPv4 UDP socket on that port counts,
  // whoever owns it.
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
  // Refuses a second start while the process runs, and any start when the folder could not be
  // made.
  if (process_.running() || folder_.path().empty())
    return false;
  // The port is chosen only at the first start, so a restart keeps the URL the publisher already
  // holds.
  if (port_ == 0)
    port_ = FreeLoopbackPort(SOCK_DGRAM);
  std::string uri = "srt://127.0.0.1:" + std::to_string(port_) + "?mode=listener";
  if (!passphrase_.empty())
    uri += "&passphrase=" + passphrase_;
  const std::string out_path = Path(output);
  const std::string log_path = folder_.path() + "/listener.log";
  const bool started = process_.Start([&] {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The log is appended, so a restart keeps what earlier runs wrote.
    const int err = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Returning here ends the child through ChildProcess's _exit(127).
    if (out < 0 || err < 0)
      return;
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execl(kProgram, kProgram, uri.c_str(), "file://con", static_cast<char*>(nullptr));
  });
  // False when the child exits first; after 10 s unbound it is killed.
  return started && process_.WaitUntil([this] { return Bound(); }, 10000);
}
