// Copyright the Velmora authors.
// The two small XML files the library reads from its own folder.
//
// "server_conf.txt": settings are attributes of the root element. It is opened and parsed afresh
// for every lookup, so an edited file takes effect on the next lookup.
// "app_ver.dll": despite its name an XML document (never loaded as code); the first child element
// of the root carries "version" (an integer) and "version_flag".
// A missing or malformed file gives every setting its default. Thread-safe.

#ifndef VOICECHAT_CLIENT_CONFIG_H_
#define VOICECHAT_CLIENT_CONFIG_H_

#include <cstdint>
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

// The folder of this library's own module file (not the program's), ending in '/'.
std::string LibraryFolder();
// Tests point the library at a folder of their own; empty returns to the module's folder.
void SetLibraryFolderForTesting(const std::string& folder);

// The attribute |key| of the root element of server_conf.txt. Returns false when the file, the
// root element or the attribute is missing or the file is not well-formed XML.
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
