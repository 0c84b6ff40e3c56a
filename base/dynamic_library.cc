// Copyright the Velmora authors.

#include "base/dynamic_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "base/paths.h"

namespace base {

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* OpenPath(const std::string& path, std::string* error) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && error != nullptr) {
    const char* text = dlerror();
    *error = text != nullptr ? text : "cannot load " + path;
  }
  return handle;
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& file_name,
                                                     Search search,
                                                     const void* anchor,
                                                     std::string* error) {
  if (file_name.empty() || file_name.find('/') != std::string::npos) {
    if (error != nullptr)
      *error = "not a bare library name: " + file_name;
    return nullptr;
  }
  const std::string folders[] = {
      ProgramFolder(),
      anchor != nullptr ? FolderOfAddress(anchor) : ThisModuleFolder(),
  };
  // A file that exists but does not load says more than a folder without it: its loader message
  // wins over "cannot find".
  std::string searched;
  std::string last_error;
  for (const std::string& folder : folders) {
    if (folder.empty())
      continue;
    searched += (searched.empty() ? "" : " or ") + folder;
    const std::string path = JoinPath(folder, file_name);
    if (!IsFile(path))
      continue;
    if (void* handle = OpenPath(path, &last_error))
      return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, path));
  }
  if (last_error.empty())
    last_error = "cannot find " + file_name + (searched.empty() ? "" : " in " + searched);
  if (search == Search::kOwnFoldersThenSystem) {
    // A bare name makes dlopen use the normal search (LD_LIBRARY_PATH, the cache, system
    // folders); unlike LoadLibrary it never looks in the current directory.
    if (void* handle = OpenPath(file_name, &last_error))
      return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, file_name));
  }
  if (error != nullptr)
    *error = last_error;
  return nullptr;
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr)
    dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (name == nullptr)
    return nullptr;
  return dlsym(handle_, name);
}

}  // namespace base
