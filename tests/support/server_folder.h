// Copyright the Velmora authors.
// What the servers a test runs (nginx, an SRT listener) share: ServerFolder, a private folder for
// one server's configuration, logs and recordings, made under the system's temporary folder and
// removed with everything in it when the object goes, unless the environment variable it was
// given is set (to look at the files after a failure); FreeLoopbackPort, a port on 127.0.0.1 that
// was free a moment ago. Header only, as child_process.h.

#ifndef TESTS_SUPPORT_SERVER_FOLDER_H_
#define TESTS_SUPPORT_SERVER_FOLDER_H_

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class ServerFolder {
 public:
  // |prefix| names the folder (prefix_XXXXXX); |keep_variable| keeps it when set.
  ServerFolder(const char* prefix, const char* keep_variable) : keep_variable_(keep_variable) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    if (mkdtemp(pattern.data()))
      path_ = pattern;
  }
  ~ServerFolder() {
    if (!path_.empty() && !getenv(keep_variable_)) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  ServerFolder(const ServerFolder&) = delete;
  ServerFolder& operator=(const ServerFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }

 private:
  const char* keep_variable_;
  std::string path_;
};

// |type| is SOCK_STREAM (TCP) or SOCK_DGRAM (UDP).
inline int FreeLoopbackPort(int type = SOCK_STREAM) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

#endif  // TESTS_SUPPORT_SERVER_FOLDER_H_
