// Copyright the Velmora authors.
// The two small XML files the library reads from its own folder.
//
// "server_conf.txt": settings are attributes of the root element.
// "app_ver.dll": despite its name an XML document (never loaded as code); the first child element
// of the root carries "version" (an integer) and "version_flag".
//
// Every lookup opens and parses its file afresh, so a client that edits a setting between two
// requests gets the new value in the next one (the files are small and a lookup costs a few
// microseconds; bench/voicechat measures it). A missing file gives every setting of it its
// default. A file that is there but cannot be used is treated as a missing one, and the reason
// goes to the library log (once for each new reason, so a client asking again and again does not
// fill the log with the same line):
//  - not a regular file, or larger than kMaxConfigFileBytes;
//  - XML nested deeper than kMaxConfigDepth, or with more than kMaxConfigElements elements: these
//    two are checked by a scan before the parser sees the text, because the parser recurses once
//    per nesting level and a deep enough file would overflow the stack of the calling thread;
//  - not well-formed XML;
//  - a setting the library uses (the six below) whose value is not well-formed UTF-8: the values
//    go on to the SDK, in JSON and as texts.
// Both files are read as UTF-8 whatever their declaration says: a character reference such as
// "&#x4E2D;" always gives its character.
// Thread-safe.

#ifndef VOICECHAT_CLIENT_CONFIG_H_
#define VOICECHAT_CLIENT_CONFIG_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace nim_zq {

// Setting names of server_conf.txt.
inline constexpr char kConfLogLevel[] = "kNIMSDKLogLevel";
inline constexpr char kConfVideoQuality[] = "video_quality";
inline constexpr char kConfAudioRecord[] = "audio_record";
inline constexpr char kConfVideoRecord[] = "video_record";
// The application key sent with every login and the key of the SDK's local database. They are
// settings so that no deployment depends on the built-in values; never write either to the log.
inline constexpr char kConfAppKey[] = "app_key";
inline constexpr char kConfDbEncryptKey[] = "db_encrypt_key";

inline constexpr char kServerConfFile[] = "server_conf.txt";
inline constexpr char kVersionFile[] = "app_ver.dll";

// Limits of both files. Each holds a handful of attributes on one or two elements.
inline constexpr size_t kMaxConfigFileBytes = 64 * 1024;
inline constexpr int kMaxConfigDepth = 16;
inline constexpr int kMaxConfigElements = 256;

// What became of one file.
enum class ConfigFileState {
  kMissing,  // not there: defaults
  kRead,
  kRefused,  // there but unusable: defaults, and the reason in |problem|
};

// server_conf.txt as read at one moment.
struct ServerConf {
  // Reads |folder|'s server_conf.txt (|folder| ends in '/').
  static ServerConf Read(const std::string& folder);

  // The attribute |key| of the root element; false when missing.
  bool Lookup(const std::string& key, std::string* value) const;

  ConfigFileState state = ConfigFileState::kMissing;
  std::string problem;
  std::map<std::string, std::string> settings;  // empty unless kRead
};

// app_ver.dll as read at one moment.
struct VersionFile {
  // Reads |folder|'s app_ver.dll (|folder| ends in '/').
  static VersionFile Read(const std::string& folder);

  ConfigFileState state = ConfigFileState::kMissing;
  std::string problem;
  int32_t version = 0;  // "version" read leniently; 0 when missing
};

// Checks the shape of an XML text before it is parsed: nesting depth and element count within the
// limits above. False with the reason in |why| otherwise.
bool CheckXmlShape(const std::string& text, std::string* why);

// The folder of this library's own module file (not the program's), ending in '/'.
std::string LibraryFolder();
// Tests point the library at a folder of their own; empty returns to the module's folder. The
// reasons already logged are forgotten.
void SetLibraryFolderForTesting(const std::string& folder);

// Lookups, each reading its file of the library folder afresh.
// The attribute |key| of the root element of server_conf.txt; false when missing.
bool LookupConfigValue(const std::string& key, std::string* value);
// The same, as text: empty when missing.
std::string GetConfigValue(const std::string& key);
// The same, converted like the C library's text-to-integer conversion (strtol, kept within the
// 32-bit range): 0 when missing or without a number.
int32_t GetConfigInt(const std::string& key);

// The library log's threshold: "kNIMSDKLogLevel" read leniently; 2 when missing.
int32_t ReadLogLevel();
// The application key and the database key: the settings, or the built-in defaults when the
// setting is missing or empty.
std::string AppKey();
std::string DbEncryptKey();

// "version" of app_ver.dll read leniently; 0 when missing.
int32_t ReadAppVersion();

// Lenient integer reading: skips leading white space, takes one optional sign, reads decimal
// digits up to the first other character, saturates at the 32-bit signed limits; no digits give 0.
int32_t LenientToInt(const char* text);

}  // namespace nim_zq

#endif  // VOICECHAT_CLIENT_CONFIG_H_
