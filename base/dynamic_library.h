// Copyright the Velmora authors.
// base::DynamicLibrary: loading a library by its bare file name and finding functions by name.
//
// Search order (never the current directory, never a path taken from outside input):
//  kOwnFolders:          the host program's folder, then the folder of the library that asks
//                        (the source plug-ins).
//  kOwnFoldersThenSystem: the same two folders, then the dynamic linker's normal search by bare
//                        name (the IM SDK libraries, the HE-AAC library).
// A file name holding a '/' is refused: the name must not be able to point elsewhere.

#ifndef BASE_DYNAMIC_LIBRARY_H_
#define BASE_DYNAMIC_LIBRARY_H_

#include <memory>
#include <string>

namespace base {

class DynamicLibrary {
 public:
  enum class Search { kOwnFolders, kOwnFoldersThenSystem };

  // Loads |file_name|. |anchor| is an address inside the library that asks (its folder is the
  // second place searched); null means the library this copy of base/ is linked into.
  // Returns null on failure; |error| (optional) then receives a description.
  static std::unique_ptr<DynamicLibrary> Open(const std::string& file_name,
                                              Search search,
                                              const void* anchor = nullptr,
                                              std::string* error = nullptr);

  ~DynamicLibrary();  // unloads the library
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Address of the exported symbol |name|, or null when the library does not export it.
  void* Symbol(const char* name) const;

  // Symbol cast to a function pointer type.
  template <typename F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }

  // The path the library was loaded from (the bare name when found by the system search).
  const std::string& path() const { return path_; }

 private:
  DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  void* handle_;
  std::string path_;
};

}  // namespace base

#endif  // BASE_DYNAMIC_LIBRARY_H_
