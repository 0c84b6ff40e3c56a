// Copyright the Velmora authors.

#include "voicechat/client_config.h"

#include <tinyxml.h>

#include <climits>
#include <cstdlib>

#include "base/lock.h"
#include "base/paths.h"

namespace nim_zq {

namespace {

constexpr char kConfigFile[] = "server_conf.txt";
constexpr char kVersionFile[] = "app_ver.dll";

// Built-in defaults of the two keys; a deployment sets its own in server_conf.txt.
constexpr char kDefaultAppKey[] = "5c1e0d2a9b7f4e3186a0c4d2b9e7f153";
constexpr char kDefaultDbEncryptKey[] = "Qvrmtz";

base::Lock& FolderLock() {
  static base::Lock* lock = new base::Lock();
  return *lock;
}

std::string& FolderOverride() {  // guarded by FolderLock()
  static auto* folder = new std::string();
  return *folder;
}

// Loads |file| from the library folder; false when missing or not well-formed.
bool LoadXml(const char* file, TiXmlDocument* doc) {
  const std::string path = LibraryFolder() + file;
  return doc->LoadFile(path.c_str(), TIXML_ENCODING_UNKNOWN);
}

}  // namespace

std::string LibraryFolder() {
  {
    base::AutoLock hold(FolderLock());
    if (!FolderOverride().empty())
      return FolderOverride();
  }
  std::string folder = base::FolderOfAddress(reinterpret_cast<const void*>(&LibraryFolder));
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

void SetLibraryFolderForTesting(const std::string& folder) {
  base::AutoLock hold(FolderLock());
  FolderOverride() = folder;
  if (!folder.empty() && folder.back() != '/')
    FolderOverride() += '/';
}

bool LookupConfigValue(const std::string& key, std::string* value) {
  TiXmlDocument doc;
  if (!LoadXml(kConfigFile, &doc))
    return false;
  const TiXmlElement* root = doc.RootElement();
  if (root == nullptr)
    return false;
  const char* text = root->Attribute(key.c_str());
  if (text == nullptr)
    return false;
  *value = text;
  return true;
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
  TiXmlDocument doc;
  if (!LoadXml(kVersionFile, &doc))
    return 0;
  const TiXmlElement* root = doc.RootElement();
  const TiXmlElement* first = root != nullptr ? root->FirstChildElement() : nullptr;
  const char* text = first != nullptr ? first->Attribute("version") : nullptr;
  return text != nullptr ? LenientToInt(text) : 0;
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
