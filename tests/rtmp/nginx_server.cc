// Copyright the Velmora authors.

#include "tests/rtmp/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace {

constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kRtmpModule[] = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
constexpr char kStreamModule[] = "/usr/lib/nginx/modules/ngx_stream_module.so";

// A path counts as present only when stat succeeds on it.
bool Exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

}  // namespace

// Only the nginx binary and the RTMP module are checked here; the stream module needed for a TLS
// front is checked separately by TlsFrontAvailable.
bool NginxServer::Available() {
  return Exists(kNginx) && Exists(kRtmpModule);
}

bool NginxServer::TlsFrontAvailable() {
  return Available() && Exists(kStreamModule);
}

// Taking the first listener's port here means Start keeps it instead of choosing a free one, and
// Url and Listening then name that listener; with an empty list port_ is left as it was and the
// configuration stays plain RTMP.
void NginxServer::ServeTlsFront(int upstream_port, std::vector<TlsListener> listeners) {
  upstream_port_ = upstream_port;
  tls_listeners_ = std::move(listeners);
  if (!tls_listeners_.empty())
    port_ = tls_listeners_.front().port;
}

void NginxServer::RunIn(std::vector<std::string> prefix, std::string address) {
  prefix_ = std::move(prefix);
  address_ = std::move(address);
}

std::string NginxServer::Url(const std::string& stream) const {
  return "rtmp://" + address_ + ":" + std::to_string(port_) + "/live/" + stream;
}

std::string NginxServer::RecordPath(const std::string& stream) const {
  return folder_.path() + "/" + stream + ".flv";
}

// A missing log file opens as a failed stream, so the result is then an empty string.
std::string NginxServer::error_log() const {
  std::ifstream in(folder_.path() + "/error.log");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool NginxServer::WriteConfig() {
  std::ofstream out(folder_.path() + "/nginx.conf");
  // A front loads only the stream module and writes no rtmp block; otherwise only the RTMP module
  // is loaded.
  const bool front = !tls_listeners_.empty();
  out << "load_module " << (front ? kStreamModule : kRtmpModule) << ";\n"
      << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
      << "error_log " << folder_.path() << "/error.log info;\n"
      << "pid " << folder_.path() << "/nginx.pid;\n"
      << "events { worker_connections 64; }\n";
  if (front) {
    out << "stream {\n";
    // Each listener becomes its own server block with its own certificate, and all of them proxy
    // to the same upstream_port_.
    for (const TlsListener& listener : tls_listeners_) {
      out << "  server {\n    listen 127.0.0.1:" << listener.port << " ssl;\n"
          << "    ssl_certificate " << listener.certificate << ";\n"
          << "    ssl_certificate_key " << listener.key << ";\n"
          << "    proxy_pass 127.0.0.1:" << upstream_port_ << ";\n  }\n";
    }
    out << "}\n";
    return static_cast<bool>(out);
  }
  // With record_unique off the file name is fixed as <stream>.flv, which is the path RecordPath
  // builds.
  out << "rtmp {\n  server {\n    listen " << address_ << ":" << port_ << ";\n"
      << "    application live {\n      live on;\n      record all;\n"
      << "      record_path " << folder_.path() << ";\n      record_unique off;\n    }\n  }\n}\n";
  return static_cast<bool>(out);
}

// Up means a TCP connect to address_:port_ succeeds; an address that inet_pton cannot parse gives
// false without trying to connect.
bool NginxServer::Listening() const {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  bool ok = inet_pton(AF_INET, address_.c_str(), &address.sin_addr) == 1 &&
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

bool NginxServer::Start() {
  if (folder_.path().empty() || process_.running())
    return false;
  // The port is chosen only while port_ is still 0, so a later Start after Kill or Stop reuses the
  // same port.
  if (port_ == 0)
    port_ = FreeLoopbackPort();
  if (!WriteConfig())
    return false;
  const std::string conf = folder_.path() + "/nginx.conf";
  const std::string log = folder_.path() + "/error.log";
  // The prefix words come first, so execvp runs the prefix's program when RunIn gave one and the
  // nginx path otherwise.
  std::vector<std::string> command = prefix_;
  for (const std::string& word : {std::string(kNginx), std::string("-p"), folder_.path(),
                                  std::string("-c"), conf, std::string("-e"), log})
    command.push_back(word);
  // These pointers point into the strings of command, which is not changed after this point.
  std::vector<char*> argv;
  for (std::string& word : command)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const bool started = process_.Start([&] { execvp(argv[0], argv.data()); });
  // Success needs both a started child and a connection accepted on the port before the 5000 bound
  // passed to WaitUntil runs out.
  return started && process_.WaitUntil([this] { return Listening(); }, 5000);
}
