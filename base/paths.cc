// Copyright the Velmora authors.

#include "base/paths.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace base {

namespace {

std::string DirName(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0)
    return std::string();
  return DirName(std::string(buffer, static_cast<size_t>(n)));
}

std::string FolderOfAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
    return std::string();
  std::string file = info.dli_fname;
  // The main program reports the name it was started by, which may be bare or relative to a
  // directory the process has since left; resolving that against the current directory would
  // point anywhere. Only absolute names are trusted; anything else is the program itself.
  if (file.empty() || file[0] != '/')
    return ProgramFolder();
  char resolved[PATH_MAX];
  if (realpath(file.c_str(), resolved) != nullptr)
    file = resolved;
  return DirName(file);
}

std::string ThisModuleFolder() {
  return FolderOfAddress(reinterpret_cast<const void*>(&ThisModuleFolder));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty())
    return name;
  if (folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

}  // namespace base
