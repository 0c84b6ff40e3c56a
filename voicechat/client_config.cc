// Copyright the Velmora authors.

#include "voicechat/client_config.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/lock.h"
#include "base/paths.h"
#include "voicechat/library_log.h"
#include "voicechat/text_util.h"

namespace nim_zq {

namespace {

// Built-in defaults of the two keys; a deployment sets its own in server_conf.txt.
constexpr char kDefaultAppKey[] = "5c1e0d2a9b7f4e3186a0c4d2b9e7f153";
constexpr char kDefaultDbEncryptKey[] = "Qvrmtz";

base::Lock& ConfigLock() {
  static base::Lock* lock = new base::Lock();
  return *lock;
}

std::string& FolderOverride() {  // guarded by ConfigLock()
  static auto* folder = new std::string();
  return *folder;
}

// The last refusal logged for each file (empty: the file was last read or missing), so that
// the same reason is logged once, not at every lookup.
std::map<std::string, std::string>& LoggedRefusals() {  // guarded by ConfigLock()
  static auto* refusals = new std::map<std::string, std::string>();
  return *refusals;
}

// Logs why |file| was refused when the reason is new; forgets it once the file is usable again.
void NoteFileState(const char* file, ConfigFileState state, const std::string& problem) {
  {
    base::AutoLock hold(ConfigLock());
    std::string& logged = LoggedRefusals()[file];
    const std::string now = state == ConfigFileState::kRefused ? problem : std::string();
    if (logged == now)
      return;
    logged = now;
    if (now.empty())
      return;
  }
  NZQ_LOG_APP_OR_KEEP("{0} refused, defaults used: {1}") << file << problem;
}

// Reads |path| whole. kMissing when it does not exist; kRefused with |why| when it is not a
// regular file, is larger than kMaxConfigFileBytes or cannot be read. Never waits on a FIFO.
ConfigFileState ReadSmallFile(const std::string& path, std::string* text, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return ConfigFileState::kMissing;
    *why = std::string("cannot open it: ") + strerror(errno);
    return ConfigFileState::kRefused;
  }
  struct stat st {};
  ConfigFileState state = ConfigFileState::kRead;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    state = ConfigFileState::kRefused;
  } else if (static_cast<unsigned long long>(st.st_size) > kMaxConfigFileBytes) {
    *why = "larger than " + std::to_string(kMaxConfigFileBytes) + " bytes";
    state = ConfigFileState::kRefused;
  } else {
    // One byte more than fstat said tells a file that grew since; it is read on, up to one byte
    // over the limit.
    text->resize(static_cast<size_t>(st.st_size) + 1);
    size_t size = 0;
    while (size < text->size()) {
      const ssize_t n = read(fd, text->data() + size, text->size() - size);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        if (n < 0) {
          *why = std::string("cannot read it: ") + strerror(errno);
          state = ConfigFileState::kRefused;
        }
        break;
      }
      size += static_cast<size_t>(n);
      if (size == text->size() && size <= kMaxConfigFileBytes)
        text->resize(kMaxConfigFileBytes + 1);
    }
    text->resize(size);
    if (state == ConfigFileState::kRead && size > kMaxConfigFileBytes) {
      *why = "larger than " + std::to_string(kMaxConfigFileBytes) + " bytes";
      state = ConfigFileState::kRefused;
    }
  }
  close(fd);
  return state;
}

// Reads, checks and parses one file of the library folder into |doc|, as UTF-8 whatever it
// declares (character references then always stand for the character, not a byte). Bytes that are
// not UTF-8 become U+FFFD first, so that they cannot throw the parser off the markup around them;
// |*replaced| says whether there were any.
ConfigFileState LoadXml(const std::string& path,
                        TiXmlDocument* doc,
                        std::string* why,
                        bool* replaced) {
  *replaced = false;
  std::string text;
  const ConfigFileState state = ReadSmallFile(path, &text, why);
  if (state != ConfigFileState::kRead)
    return state;
  if (!CheckXmlShape(text, why))
    return ConfigFileState::kRefused;
  // Line ends as a file load gives them to the parser: CR LF and lone CR become LF.
  if (text.find('\r') != std::string::npos) {
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        text[out++] = '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
          ++i;
      } else {
        text[out++] = text[i];
      }
    }
    text.resize(out);
  }
  if (!IsUtf8(text)) {
    text = ToValidUtf8(text);
    *replaced = true;
  }
  doc->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc->Error() || doc->RootElement() == nullptr) {
    *why = std::string("not well-formed XML: ") +
           (doc->Error() ? doc->ErrorDesc() : "no root element");
    if (doc->Error()) {
      *why += " (line " + std::to_string(doc->ErrorRow()) + ", column " +
              std::to_string(doc->ErrorCol()) + ")";
    }
    return ConfigFileState::kRefused;
  }
  return ConfigFileState::kRead;
}

// U+FFFD in UTF-8: what LoadXml put in place of bytes that were not UTF-8.
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

bool StartsWith(const std::string& text, size_t at, const char* prefix) {
  return text.compare(at, strlen(prefix), prefix) == 0;
}

}  // namespace

bool CheckXmlShape(const std::string& text, std::string* why) {
  // The scan follows the parser's reading of markup: comments, CDATA sections, declarations and
  // other "<!" / "<?" markup, end tags, and start tags whose quoted attribute values may hold '>'.
  // It cannot be fooled into a low element count: every element start it meets outside comments,
  // CDATA and quotes counts, so even a text it reads differently from the parser reaches the
  // parser with at most kMaxConfigElements elements, and so at most that many nesting levels.
  int depth = 0;
  int elements = 0;
  size_t i = 0;
  const size_t n = text.size();
  auto skip_past = [&](const char* end, size_t from) {
    const size_t at = text.find(end, from);
    i = at == std::string::npos ? n : at + strlen(end);
    return at != std::string::npos;
  };
  while (i < n) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    bool closed = true;
    if (StartsWith(text, i, "<!--")) {
      closed = skip_past("-->", i + 4);
    } else if (StartsWith(text, i, "<![CDATA[")) {
      closed = skip_past("]]>", i + 9);
    } else if (StartsWith(text, i, "<!") || StartsWith(text, i, "<?")) {
      closed = skip_past(">", i + 2);
    } else if (StartsWith(text, i, "</")) {
      if (depth > 0)
        --depth;
      closed = skip_past(">", i + 2);
    } else if (i + 1 < n &&
               (isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_' ||
                static_cast<unsigned char>(text[i + 1]) >= 0x7F)) {
      // The parser takes a letter, '_' or any byte from 0x7F up as the start of a name.
      if (++elements > kMaxConfigElements) {
        *why = "more than " + std::to_string(kMaxConfigElements) + " elements";
        return false;
      }
      size_t j = i + 1;
      char quote = 0;
      for (; j < n; ++j) {
        if (quote != 0) {
          if (text[j] == quote)
            quote = 0;
        } else if (text[j] == '"' || text[j] == '\'') {
          quote = text[j];
        } else if (text[j] == '>') {
          break;
        }
      }
      closed = j < n;
      if (closed && text[j - 1] != '/' && ++depth > kMaxConfigDepth) {
        *why = "elements nested deeper than " + std::to_string(kMaxConfigDepth) + " levels";
        return false;
      }
      i = j + 1;
    } else {
      ++i;  // a '<' the parser reads as text or rejects
    }
    if (!closed) {
      *why = "not well-formed XML: markup not closed";
      return false;
    }
  }
  return true;
}

ServerConf ServerConf::Read(const std::string& folder) {
  ServerConf conf;
  TiXmlDocument doc;
  bool replaced = false;
  conf.state = LoadXml(folder + kServerConfFile, &doc, &conf.problem, &replaced);
  if (conf.state != ConfigFileState::kRead)
    return conf;
  for (const TiXmlAttribute* attribute = doc.RootElement()->FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next())
    conf.settings[attribute->Name()] = attribute->Value();
  // The settings the library uses go on to the SDK, in JSON and as texts: they must be UTF-8.
  // The reason names the setting only: its value may be a key.
  for (const char* key : {kConfLogLevel, kConfVideoQuality, kConfAudioRecord, kConfVideoRecord,
                          kConfAppKey, kConfDbEncryptKey}) {
    auto it = conf.settings.find(key);
    if (it != conf.settings.end() &&
        (!IsUtf8(it->second) ||
         (replaced && it->second.find(kReplacementCharacter) != std::string::npos))) {
      conf.state = ConfigFileState::kRefused;
      conf.problem = std::string(key) + " is not UTF-8";
      conf.settings.clear();
      break;
    }
  }
  return conf;
}

bool ServerConf::Lookup(const std::string& key, std::string* value) const {
  auto it = settings.find(key);
  if (it == settings.end())
    return false;
  *value = it->second;
  return true;
}

VersionFile VersionFile::Read(const std::string& folder) {
  VersionFile file;
  TiXmlDocument doc;
  bool replaced = false;
  file.state = LoadXml(folder + kVersionFile, &doc, &file.problem, &replaced);
  if (file.state == ConfigFileState::kRead) {
    const TiXmlElement* first = doc.RootElement()->FirstChildElement();
    const char* text = first != nullptr ? first->Attribute("version") : nullptr;
    file.version = text != nullptr ? LenientToInt(text) : 0;
  }
  return file;
}

std::string LibraryFolder() {
  {
    base::AutoLock hold(ConfigLock());
    if (!FolderOverride().empty())
      return FolderOverride();
  }
  std::string folder = base::FolderOfAddress(reinterpret_cast<const void*>(&LibraryFolder));
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

void SetLibraryFolderForTesting(const std::string& folder) {
  base::AutoLock hold(ConfigLock());
  FolderOverride() = folder;
  if (!folder.empty() && folder.back() != '/')
    FolderOverride() += '/';
  LoggedRefusals().clear();
}

bool LookupConfigValue(const std::string& key, std::string* value) {
  const ServerConf conf = ServerConf::Read(LibraryFolder());
  NoteFileState(kServerConfFile, conf.state, conf.problem);
  return conf.Lookup(key, value);
}

std::string GetConfigValue(const std::string& key) {
  std::string value;
  LookupConfigValue(key, &value);
  return value;
}

int32_t GetConfigInt(const std::string& key) {
  const std::string text = GetConfigValue(key);
  const long value = strtol(text.c_str(), nullptr, 10);
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t ReadLogLevel() {
  std::string text;
  if (!LookupConfigValue(kConfLogLevel, &text))
    return 2;
  return LenientToInt(text.c_str());
}

std::string AppKey() {
  std::string key = GetConfigValue(kConfAppKey);
  return key.empty() ? kDefaultAppKey : key;
}

std::string DbEncryptKey() {
  std::string key = GetConfigValue(kConfDbEncryptKey);
  return key.empty() ? kDefaultDbEncryptKey : key;
}

int32_t ReadAppVersion() {
  const VersionFile file = VersionFile::Read(LibraryFolder());
  NoteFileState(kVersionFile, file.state, file.problem);
  return file.version;
}

int32_t LenientToInt(const char* text) {
  if (text == nullptr)
    return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Accumulate as a negative number so that INT32_MIN is reachable without overflow.
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 - (*p - '0');
    if (value < INT32_MIN)
      return negative ? INT32_MIN : INT32_MAX;
  }
  if (!negative)
    return value < -INT32_MAX ? INT32_MAX : static_cast<int32_t>(-value);
  return static_cast<int32_t>(value);
}

}  // namespace nim_zq
