// Copyright the Velmora authors.

#include "voicechat/library_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace nim_zq {

namespace {

constexpr size_t kMaxPlaceholders = 20;
constexpr size_t kMaxKeptLines = 16;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Opens |path| for appending. A missing file is created exclusively, so that exactly the writer
// that created it adds the mark (|*created|). Neither open follows a symbolic link in the file's
// place; an existing file must be a plain file of the running user's with no other name (a hard
// link could point anywhere), and a FIFO is refused without waiting for a reader. Stores the size
// the file has in |*size|. -1 when refused.
int OpenForAppend(const std::string& path, bool* created, off_t* size) {
  *size = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    *created = false;
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      *created = true;
      fd =
          open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 && errno == EEXIST)
        continue;  // another writer created it in between
      return fd;
    }
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
                    st.st_nlink != 1)) {
      close(fd);
      return -1;
    }
    *size = st.st_size;
    return fd;
  }
  return -1;
}

}  // namespace

const char* LogLevelName(int32_t level) {
  switch (level) {
    case LV_ERR:
      return "LV_ERR";
    case LV_WAR:
      return "LV_WAR";
    case LV_PRO:
      return "LV_PRO";
    default:
      return "LV_APP";
  }
}

LibraryLog& LibraryLog::GetInstance() {
  static LibraryLog* log = new LibraryLog();  // never destroyed: SDK threads may log at exit
  return *log;
}

void LibraryLog::SetPath(const std::string& path) {
  base::AutoLock hold(lock_);
  path_ = path;
  if (path_.empty())
    return;
  std::vector<std::pair<int32_t, std::string>> kept;
  kept.swap(kept_lines_);
  for (const auto& [level, line] : kept)
    WriteLocked(level, line);
}

void LibraryLog::SetLevel(int32_t level) {
  base::AutoLock hold(lock_);
  level_ = level;
}

std::string LibraryLog::path() const {
  base::AutoLock hold(lock_);
  return path_;
}

void LibraryLog::ResetForTesting() {
  base::AutoLock hold(lock_);
  path_.clear();
  level_ = LV_APP;
  kept_lines_.clear();
}

void LibraryLog::Write(int32_t level, const std::string& line) {
  base::AutoLock hold(lock_);
  WriteLocked(level, line);
}

void LibraryLog::WriteOrKeep(int32_t level, const std::string& line) {
  base::AutoLock hold(lock_);
  if (!path_.empty())
    WriteLocked(level, line);
  else if (kept_lines_.size() < kMaxKeptLines)
    kept_lines_.emplace_back(level, line);
}

void LibraryLog::WriteLocked(int32_t level, const std::string& line) {
  constexpr size_t kMarkBytes = sizeof(kByteOrderMark) - 1;
  // A line that would not fit even in a new file is dropped, before it moves anything aside.
  if (path_.empty() || level > level_ || line.size() + kMarkBytes > kMaxLogFileBytes)
    return;
  bool created = false;
  off_t size = 0;
  int fd = OpenForAppend(path_, &created, &size);
  if (fd < 0)
    return;
  if (!created && static_cast<unsigned long long>(size) + line.size() > kMaxLogFileBytes) {
    // Full: this file becomes the older one and a new one begins. The folder is the user's own
    // (checked by the login), so nobody else can swap the names in between.
    close(fd);
    if (rename(path_.c_str(), OlderLogPath(path_).c_str()) != 0)
      return;
    fd = OpenForAppend(path_, &created, &size);
    if (fd < 0)
      return;
    if (!created) {
      close(fd);
      return;
    }
  }
  if (!created || WriteAll(fd, kByteOrderMark, kMarkBytes))
    WriteAll(fd, line.data(), line.size());
  close(fd);
}

std::string OlderLogPath(const std::string& path) {
  static constexpr char kExtension[] = ".txt";
  const size_t extension = sizeof(kExtension) - 1;
  if (path.size() > extension && path.compare(path.size() - extension, extension, kExtension) == 0)
    return path.substr(0, path.size() - extension) + ".1" + kExtension;
  return path + ".1";
}

std::string EscapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string FillTemplate(const std::string& templ, const std::vector<std::string>& values) {
  std::string message;
  size_t rest = 0;  // start of the template text not yet moved to the message
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string placeholder = "{" + std::to_string(i) + "}";
    const size_t at = i < kMaxPlaceholders ? templ.find(placeholder, rest) : std::string::npos;
    // A value without its placeholder goes after the whole remaining template.
    message.append(templ, rest, at == std::string::npos ? std::string::npos : at - rest);
    rest = at == std::string::npos ? templ.size() : at + placeholder.size();
    message += values[i];
  }
  message.append(templ, rest, std::string::npos);
  return message;
}

std::string ComposeLogLine(const std::tm& when,
                           const char* file,
                           long line,
                           int32_t level,
                           const std::string& message) {
  const char* base_name = file != nullptr ? file : "";
  for (const char* p = base_name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\')
      base_name = p + 1;
  }
  char head[96];
  snprintf(head, sizeof(head), "[%04d-%02d-%02d %02d:%02d:%02d", when.tm_year + 1900,
           when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  std::string text = head;
  text += ' ';
  text += base_name;
  text += ':';
  text += std::to_string(line);
  text += ' ';
  text += LogLevelName(level);
  text += "] ";
  text += message;
  text += "\r\n";
  return text;
}

LogStatement::LogStatement(int32_t level,
                           const char* file,
                           long line,
                           const char* templ,
                           bool keep_until_path)
    : level_(level),
      keep_until_path_(keep_until_path),
      file_(file),
      line_(line),
      templ_(templ != nullptr ? templ : "") {
  const time_t now = time(nullptr);
  localtime_r(&now, &when_);
}

LogStatement::~LogStatement() {
  try {
    const std::string line =
        ComposeLogLine(when_, file_, line_, level_, FillTemplate(templ_, values_));
    if (keep_until_path_)
      LibraryLog::GetInstance().WriteOrKeep(level_, line);
    else
      LibraryLog::GetInstance().Write(level_, line);
  } catch (...) {
    // A line that cannot be composed (out of memory) is dropped.
  }
}

LogStatement& LogStatement::operator<<(const std::string& text) {
  values_.push_back(EscapeControls(text));
  return *this;
}

LogStatement& LogStatement::operator<<(const char* text) {
  values_.push_back(EscapeControls(text != nullptr ? text : ""));
  return *this;
}

}  // namespace nim_zq
