// Copyright the Velmora authors.
// nim::SDKInstance: the loaded IM SDK library and the cache of its function addresses.

#ifndef VOICECHAT_SDK_INSTANCE_H_
#define VOICECHAT_SDK_INSTANCE_H_

#include <condition_variable>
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
  friend class SdkCall;

  mutable base::Lock lock_;  // guards everything below
  std::unique_ptr<base::DynamicLibrary> library_;
  std::map<std::string, void*> function_cache_;
  size_t library_lookups_ = 0;
  int calls_ = 0;                       // SdkCall scopes holding this binding
  std::condition_variable calls_done_;  // signalled when |calls_| drops
};

// The process-wide binding.
std::shared_ptr<SDKInstance> CurrentSdk();  // null when there is none
std::shared_ptr<SDKInstance> CreateSdkIfNone();
// Forgets the binding and hands it to the caller; calls starting from now on find none. Null
// when there was none.
std::shared_ptr<SDKInstance> TakeSdk();

// One export's use of the SDK, from its start to its end (the scope lives on the calling thread).
// It takes one reference to the binding when it starts, and every SDK call the thread makes
// meanwhile (nim_sdk.h) goes to that binding: the binding the call started with stays loaded and
// is the one used throughout, whatever lm_init and lm_uninit do on other threads. lm_uninit takes
// the binding away first, then waits (WaitForOtherCalls) for the calls still holding it before it
// cleans the SDK up and lets it unload, so no call reaches an SDK after its cleanup. A scope
// opened inside another on the same thread uses the outer one's binding.
//
// lm_uninit pins the binding it tears down with the constructor taking one.
class SdkCall {
 public:
  SdkCall();
  explicit SdkCall(std::shared_ptr<SDKInstance> sdk);
  ~SdkCall();
  SdkCall(const SdkCall&) = delete;
  SdkCall& operator=(const SdkCall&) = delete;

  // The binding of this call (the outermost scope's); null when there was none.
  const std::shared_ptr<SDKInstance>& sdk() const;

  // Waits until no SdkCall holds |sdk| except those of the calling thread.
  static void WaitForOtherCalls(SDKInstance& sdk);

 private:
  void Enter();

  std::shared_ptr<SDKInstance> sdk_;
  SdkCall* outer_ = nullptr;
};

// The binding SDK calls of the calling thread go to: its SdkCall's, else the current one.
std::shared_ptr<SDKInstance> UsedSdk();

}  // namespace nim

#endif  // VOICECHAT_SDK_INSTANCE_H_
