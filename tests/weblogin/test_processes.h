// Copyright the Velmora authors.
// Helpers of the login window's end-to-end tests: a private X server, the page server, and
// bounded polling. Every process started here is stopped by its own PID.

#ifndef TESTS_WEBLOGIN_TEST_PROCESSES_H_
#define TESTS_WEBLOGIN_TEST_PROCESSES_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace weblogin_test {

// A private folder under the system's temporary folder, made on construction (path() empty when
// that failed) and removed with everything in it on destruction.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  // |name| in the folder.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Calls |condition| every |interval| until it holds or |limit| has passed; true when it held.
bool PollUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit,
               std::chrono::milliseconds interval = std::chrono::milliseconds(100));

// Starts |argv| with its standard output on a pipe. -1 on failure; |*out_fd| is the read end.
pid_t SpawnWithOutput(const std::vector<std::string>& argv, int* out_fd);

// What RunToEnd saw of a program.
struct Ran {
  bool ended = false;  // ended by itself within the limit
  int status = -1;     // wait status
  std::string out;     // standard output
  std::string err;     // standard error
};

// The exit code of a program that ended by itself; -1 when it was stopped, killed or did not end.
int ExitCode(const Ran& ran);

// Runs |argv| to its end, at most |limit| (then it is stopped), collecting both its outputs.
// |in_child|, when given, runs in the new process just before the program starts; a non-zero
// answer ends the process with that exit code instead.
Ran RunToEnd(const std::vector<std::string>& argv,
             std::chrono::milliseconds limit,
             const std::function<int()>& in_child = nullptr);

// SIGTERM, a bounded wait, then SIGKILL; always reaps. Returns the wait status (or -1).
int StopProcess(pid_t pid);

// Waits up to |limit| for |pid| to end; true (and |*status| set) when it did.
bool WaitProcess(pid_t pid, std::chrono::milliseconds limit, int* status);

// Reads one line from |fd| within |limit|; false on time-out or end of file.
bool ReadLine(int fd, std::chrono::milliseconds limit, std::string* line);

// Xvfb on a display number it picks itself, reachable only through a private auth cookie.
class XServer {
 public:
  XServer() = default;
  ~XServer();
  // Starts the server (1024 by 768, 24 bits, black root) and sets DISPLAY and XAUTHORITY for
  // this process and what it starts. False on failure, with |*error| saying why.
  bool Start(std::string* error);
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string auth_folder_;
  std::string auth_file_;
};

// page_server.py on a free port of 127.0.0.1.
class PageServer {
 public:
  PageServer() = default;
  ~PageServer();
  bool Start(std::string* error);
  // "http://127.0.0.1:<port>" followed by |path|.
  std::string Url(const std::string& path) const;
  // Waits until a request whose path starts with |path_prefix| has arrived (counting those
  // before the call too).
  bool WaitForRequest(const std::string& path_prefix, std::chrono::milliseconds limit);
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  void Drain(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  std::vector<std::string> requests_;
};

}  // namespace weblogin_test

#endif  // TESTS_WEBLOGIN_TEST_PROCESSES_H_
