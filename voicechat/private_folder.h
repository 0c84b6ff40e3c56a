// Copyright the Velmora authors.
// Folders that no other user can change: where the library keeps the log and the account's media,
// and where the crash report writer puts its reports.
//
// A file in a folder is only as safe as the folder and every folder above it: a user who can write
// to any of them can replace the file, or a folder on the way, with a symbolic link to a file the
// running user owns, and the library would then write into that file. The check below walks the
// path from the root and accepts it only when no other user can change what it names.

#ifndef VOICECHAT_PRIVATE_FOLDER_H_
#define VOICECHAT_PRIVATE_FOLDER_H_

#include <sys/stat.h>

#include <string>

namespace nim_zq {

// What the check does with folders of the path that do not exist.
enum class MissingFolders {
  kCreate,  // create them, mode 0700 (less the umask)
  kLeave,   // stop there: what exists is checked, the caller checks the rest when it uses it
};

// Walks |folder| (absolute, or relative to the current directory) from the root. Accepts it when
//  - every existing folder on the way is owned by the running user or by root, and writable by
//    nobody else unless its sticky bit is set (as on /tmp, where others cannot replace entries);
//  - every symbolic link on the way is owned by the running user or by root; its target is walked
//    by the same rules (at most 32 links);
//  - the folder itself, when it exists, is owned by the running user and writable by nobody else.
// Returns true when accepted; otherwise false with the reason in |why| (may be null). Folders
// created before a refusal stay. Thread-safe; not for signal handlers.
bool CheckPrivateFolder(const std::string& folder, MissingFolders missing, std::string* why);

// The last rule alone, for a folder already opened: owned by the running user and writable by
// nobody else. Async-signal-safe.
bool IsPrivateFolderStat(const struct stat& st);

}  // namespace nim_zq

#endif  // VOICECHAT_PRIVATE_FOLDER_H_
