// Copyright the Velmora authors.
// nim::SDKInstance: the loaded IM SDK library and the cache of its function addresses.

#ifndef VOICECHAT_SDK_INSTANCE_H_
#define VOICECHAT_SDK_INSTANCE_H_

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "base/dynamic_library.h"
#include "base/lock.h"

namespace nim {

// Owns the SDK library (unloaded with the instance) and the function cache: name -> address,
// where a name the library does not export is cached with a null address. Thread-safe.
class SDKInstance {
 public:
  SDKInstance() = default;
  ~SDKInstance();
  SDKInstance(const SDKInstance&) = delete;
  SDKInstance& operator=(const SDKInstance&) = delete;

  // Loads |file_name| by bare name (host program's folder, this library's folder, then the normal
  // library search). Keeps an already loaded library. Returns whether a library is loaded.
  bool LoadSdkLibrary(const std::string& file_name);
  bool IsLoaded() const;

  // The address of |name|: from the cache, else from the library (and then cached, also when
  // null). Null when no library is loaded (nothing is cached then).
  void* GetFunction(const std::string& name);

  // For tests: how often the library itself was asked for an address, and what is cached.
  size_t library_lookups() const;
  bool IsCached(const std::string& name) const;

 private:
  mutable base::Lock lock_;  // guards everything below
  std::unique_ptr<base::DynamicLibrary> library_;
  std::map<std::string, void*> function_cache_;
  size_t library_lookups_ = 0;
};

// The process-wide binding. Callers hold the returned pointer for the duration of an SDK call, so
// the library is not unloaded under a call in progress.
std::shared_ptr<SDKInstance> CurrentSdk();  // null when there is none
std::shared_ptr<SDKInstance> CreateSdkIfNone();
// Forgets the binding; the library unloads when the last holder lets go.
void DestroySdk();

}  // namespace nim

#endif  // VOICECHAT_SDK_INSTANCE_H_
