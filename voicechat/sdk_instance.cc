// Copyright the Velmora authors.

#include "voicechat/sdk_instance.h"

#include <mutex>
#include <utility>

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

std::shared_ptr<SDKInstance> TakeSdk() {
  std::shared_ptr<SDKInstance> taken;
  base::AutoLock hold(BindingLock());
  taken.swap(Binding());
  return taken;
}

namespace {

thread_local SdkCall* t_call = nullptr;  // the innermost SdkCall of this thread

}  // namespace

SdkCall::SdkCall() : outer_(t_call) {
  sdk_ = outer_ != nullptr ? outer_->sdk_ : CurrentSdk();
  Enter();
}

SdkCall::SdkCall(std::shared_ptr<SDKInstance> sdk) : sdk_(std::move(sdk)), outer_(t_call) {
  Enter();
}

void SdkCall::Enter() {
  t_call = this;
  if (sdk_ == nullptr)
    return;
  base::AutoLock hold(sdk_->lock_);
  ++sdk_->calls_;
}

SdkCall::~SdkCall() {
  t_call = outer_;
  if (sdk_ == nullptr)
    return;
  {
    base::AutoLock hold(sdk_->lock_);
    --sdk_->calls_;
  }
  sdk_->calls_done_.notify_all();
  // |sdk_| is released after the count: the last holder unloads the library, outside every lock.
}

const std::shared_ptr<SDKInstance>& SdkCall::sdk() const {
  return sdk_;
}

void SdkCall::WaitForOtherCalls(SDKInstance& sdk) {
  // The calling thread's own scopes (an export that ended up in lm_uninit through the client
  // callback) never end while it waits here; only the others are waited for.
  int own = 0;
  for (const SdkCall* call = t_call; call != nullptr; call = call->outer_)
    own += call->sdk_.get() == &sdk ? 1 : 0;
  std::unique_lock<std::mutex> hold(sdk.lock_.native());
  sdk.calls_done_.wait(hold, [&] { return sdk.calls_ <= own; });
}

std::shared_ptr<SDKInstance> UsedSdk() {
  return t_call != nullptr ? t_call->sdk() : CurrentSdk();
}

}  // namespace nim
