// Copyright the Velmora authors.
// NginxServer: a private RTMP server for one test program. nginx with the RTMP module runs in the
// foreground as one process (no daemon, no master) on 127.0.0.1 at a free port, with its prefix,
// configuration, error log, pid file and recordings in a temporary folder of its own. Application
// "live" records every published stream to <folder>/<stream>.flv (truncated when the stream is
// published again). The test controls the process by its PID only: Kill (SIGKILL), Pause
// (SIGSTOP), Resume (SIGCONT), Start again on the same port, and the destructor ends it.
//
// RunIn puts an RTMP server elsewhere: a command prefix that nginx runs under (for example "ip
// netns exec NAME" for a network namespace) and the address it listens on and its URLs name.
//
// ServeTlsFront makes one a TLS front instead: nginx's stream module ends TLS on each of its
// listeners (each with a certificate of its own) and passes the bytes on to an RTMP server's port.

#ifndef TESTS_RTMP_NGINX_SERVER_H_
#define TESTS_RTMP_NGINX_SERVER_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/server_folder.h"

class NginxServer {
 public:
  // Destroying it ends the server, then removes its folder.
  NginxServer() = default;
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // True when nginx and its RTMP module are installed.
  static bool Available();
  // True when nginx's stream module is installed too.
  static bool TlsFrontAvailable();

  // A TLS listener of a front: its port on 127.0.0.1 and its PEM certificate chain and key.
  struct TlsListener {
    int port;
    std::string certificate;
    std::string key;
  };
  // Before the first Start: this server is a TLS front for the RTMP server at |upstream_port|.
  // port() is then the first listener's.
  void ServeTlsFront(int upstream_port, std::vector<TlsListener> listeners);

  // Before the first Start: nginx runs as |prefix| followed by its own command line (the prefix
  // must exec it, so that pid() stays nginx's), listening on |address| instead of 127.0.0.1.
  void RunIn(std::vector<std::string> prefix, std::string address);

  // Starts nginx on the port (a free one chosen at the first start) and waits, bounded, until it
  // accepts connections. False when it did not come up; error_log() tells why.
  bool Start();
  // SIGKILL, then reaps the process.
  void Kill() { process_.Kill(); }
  // SIGTERM (then SIGKILL after 3 s), then reaps the process.
  void Stop() { process_.Stop(); }
  void Pause() { process_.Pause(); }
  void Resume() { process_.Resume(); }
  bool running() const { return process_.running(); }

  int port() const { return port_; }
  std::string Url(const std::string& stream = "test") const;
  // Where the server records |stream|.
  std::string RecordPath(const std::string& stream = "test") const;
  std::string error_log() const;
  pid_t pid() const { return process_.pid(); }

 private:
  bool WriteConfig();
  bool Listening() const;

  ServerFolder folder_{"velmora_nginx", "VELMORA_KEEP_NGINX"};  // outlives process_
  std::vector<std::string> prefix_;
  std::string address_ = "127.0.0.1";
  int port_ = 0;
  int upstream_port_ = 0;
  std::vector<TlsListener> tls_listeners_;
  ChildProcess process_;
};

#endif  // TESTS_RTMP_NGINX_SERVER_H_
