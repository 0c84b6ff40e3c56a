// Copyright the Velmora authors.

#include "voicechat/sdk_instance.h"

namespace nim {

SDKInstance::~SDKInstance() = default;

bool SDKInstance::LoadSdkLibrary(const std::string& file_name) {
  base::AutoLock hold(lock_);
  if (library_ == nullptr) {
    library_ =
        base::DynamicLibrary::Open(file_name, base::DynamicLibrary::Search::kOwnFoldersThenSystem);
  }
  return library_ != nullptr;
}

bool SDKInstance::IsLoaded() const {
  base::AutoLock hold(lock_);
  return library_ != nullptr;
}

void* SDKInstance::GetFunction(const std::string& name) {
  base::AutoLock hold(lock_);
  if (library_ == nullptr)
    return nullptr;
  auto it = function_cache_.find(name);
  if (it != function_cache_.end())
    return it->second;
  ++library_lookups_;
  void* address = library_->Symbol(name.c_str());
  function_cache_.emplace(name, address);
  return address;
}

size_t SDKInstance::library_lookups() const {
  base::AutoLock hold(lock_);
  return library_lookups_;
}

bool SDKInstance::IsCached(const std::string& name) const {
  base::AutoLock hold(lock_);
  return function_cache_.count(name) != 0;
}

namespace {

base::Lock& BindingLock() {
  static base::Lock* lock = new base::Lock();
  return *lock;
}

std::shared_ptr<SDKInstance>& Binding() {  // guarded by BindingLock()
  static auto* binding = new std::shared_ptr<SDKInstance>();
  return *binding;
}

}  // namespace

std::shared_ptr<SDKInstance> CurrentSdk() {
  base::AutoLock hold(BindingLock());
  return Binding();
}

std::shared_ptr<SDKInstance> CreateSdkIfNone() {
  base::AutoLock hold(BindingLock());
  if (Binding() == nullptr)
    Binding() = std::make_shared<SDKInstance>();
  return Binding();
}

void DestroySdk() {
  std::shared_ptr<SDKInstance> last;
  {
    base::AutoLock hold(BindingLock());
    last.swap(Binding());
  }
  // |last| goes out of scope here, outside the lock: unloading runs library destructors.
}

}  // namespace nim
