// Copyright the Velmora authors.
// Folders the components look in: the host program's and the one of the library running the code.

#ifndef BASE_PATHS_H_
#define BASE_PATHS_H_

#include <string>

namespace base {

// Folder of the running program (from /proc/self/exe), without a trailing slash; empty on failure.
std::string ProgramFolder();

// Folder of the loaded object (shared library or program) that contains |address|; empty on
// failure. Passing the address of one of a library's own functions gives that library's folder.
std::string FolderOfAddress(const void* address);

// Folder of the shared object this copy of base/ is linked into (each deliverable links its own).
std::string ThisModuleFolder();

// Joins a folder and a file name with one slash.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace base

#endif  // BASE_PATHS_H_
