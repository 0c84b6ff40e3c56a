// Copyright the Velmora authors.
// The library log: one process-wide file, "log.txt" in the logged-in account's user data folder.
//
// A statement names a template with numbered placeholders and inserts values after it:
//   NZQ_LOG_APP("OnLoginCallback: {0} - {1}") << step << code;
// Each value replaces the next placeholder ({0}, {1}, ... up to {19}); at the end of the statement
// the line
//   "[YYYY-MM-DD hh:mm:ss <source file>:<line> <level name>] <message>\r\n"
// is appended to the file, provided a path is set and the level is at most the threshold. A new
// file is created readable and writable by its owner only and starts with a UTF-8 byte order mark.
// The file is opened and closed for every line, under the log's one lock. Thread-safe.
//
// The log is bounded: the file holds at most kMaxLogFileBytes. When the next line would take it
// past that, the file becomes the older file ("log.1.txt" beside "log.txt", replacing the one
// before) and a new file begins, so the two never hold more than twice that. A line that cannot
// be written within the bound (the file cannot be moved aside) is dropped.
//
// Texts inserted into a line (accounts, device names, paths, texts from the SDK) are written with
// their control characters escaped (EscapeControls), so that no text starts a line of its own.
//
// The log never writes through a symbolic link in the file's place, and writes to an existing file
// only when it is a regular file of the running user's with a single name; anything else drops the
// line. (The folder it lives in is checked by the login, see private_folder.h.)
//
// A few things go wrong before the log has a place (a refused configuration file at lm_init, a
// refused user data folder at login). NZQ_LOG_APP_OR_KEEP writes such a line at once when a path
// is set, and otherwise keeps it (at most 16 lines) to be written first when a path is set.

#ifndef VOICECHAT_LIBRARY_LOG_H_
#define VOICECHAT_LIBRARY_LOG_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/lock.h"

namespace nim_zq {

enum LogLevel : int32_t { LV_ERR = 0, LV_WAR = 1, LV_APP = 2, LV_PRO = 3 };

// The most one log file holds, its byte order mark included: 8 MiB.
inline constexpr size_t kMaxLogFileBytes = 8 * 1024 * 1024;

// The name of |level| ("LV_ERR" ...); "LV_APP" for numbers outside 0..3.
const char* LogLevelName(int32_t level);

class LibraryLog {
 public:
  static LibraryLog& GetInstance();

  LibraryLog() = default;
  LibraryLog(const LibraryLog&) = delete;
  LibraryLog& operator=(const LibraryLog&) = delete;

  // An empty path switches writing off. A non-empty path first gets the kept lines.
  void SetPath(const std::string& path);
  void SetLevel(int32_t level);
  std::string path() const;

  // Appends |line| (already complete, with its line end) when a path is set and |level| is at most
  // the threshold; a file that cannot be opened drops the line.
  void Write(int32_t level, const std::string& line);
  // The same; while no path is set the line is kept for the next path instead of dropped.
  void WriteOrKeep(int32_t level, const std::string& line);

  // No path, threshold LV_APP, no kept lines.
  void ResetForTesting();

 private:
  void WriteLocked(int32_t level, const std::string& line);

  mutable base::Lock lock_;  // guards everything below and the file's contents
  std::string path_;
  int32_t level_ = LV_APP;
  std::vector<std::pair<int32_t, std::string>> kept_lines_;  // (level, line)
};

// The older file of the log at |path|: "log.txt" gives "log.1.txt", any other name gets ".1".
std::string OlderLogPath(const std::string& path);

// |text| with every control character (bytes 0x00 to 0x1F and 0x7F) written out: "\r", "\n",
// "\t", or "\xNN" for the others. Everything else, UTF-8 included, is kept.
std::string EscapeControls(const std::string& text);

// Fills the numbered placeholders of |templ| with |values| in order and returns the message.
std::string FillTemplate(const std::string& templ, const std::vector<std::string>& values);

// Composes the whole line for |when| (local time), the base name of |file|, |line| and |level|.
std::string ComposeLogLine(const std::tm& when,
                           const char* file,
                           long line,
                           int32_t level,
                           const std::string& message);

// One log statement; writes its line when it ends.
class LogStatement {
 public:
  // |keep_until_path|: LibraryLog::WriteOrKeep instead of Write.
  LogStatement(int32_t level,
               const char* file,
               long line,
               const char* templ,
               bool keep_until_path = false);
  ~LogStatement();
  LogStatement(const LogStatement&) = delete;
  LogStatement& operator=(const LogStatement&) = delete;

  LogStatement& operator<<(const std::string& text);
  LogStatement& operator<<(const char* text);
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  LogStatement& operator<<(T number) {
    values_.push_back(std::to_string(number));
    return *this;
  }

 private:
  int32_t level_;
  bool keep_until_path_;
  const char* file_;
  long line_;
  std::tm when_{};
  std::string templ_;
  std::vector<std::string> values_;
};

}  // namespace nim_zq

#define NZQ_LOG_APP(templ) ::nim_zq::LogStatement(::nim_zq::LV_APP, __FILE__, __LINE__, templ)
#define NZQ_LOG_APP_OR_KEEP(templ) \
  ::nim_zq::LogStatement(::nim_zq::LV_APP, __FILE__, __LINE__, templ, true)

#endif  // VOICECHAT_LIBRARY_LOG_H_
