// Copyright the Velmora authors.
// CSource: one loaded source plug-in instance with its bound functions.
//
// IThread holds the 19 functions every source has, IVideoSource the 27 video functions and
// IAudioSource the 14 audio functions (see include/velmora_plugin.h for what each one does).
// IVideoSource and IAudioSource derive virtually from IThread, so a CSource holds one IThread.
// The engine owns every CSource and deletes it through IThread; deleting it destroys the plug-in
// instance and unloads the library. The compositor and the mixer hold plain pointers only.
//
// Pointers of functions a plug-in does not export stay null and are never called: go through
// Call(), which answers a value-initialised result (0, false, null) for a missing function.
//
// Threads: Load/Unload/destruction on the host's thread; Call() on whatever thread the engine
// uses the function from (the plug-in keeps its buffers safe for that).

#ifndef ENGINE_SOURCES_SOURCE_H_
#define ENGINE_SOURCES_SOURCE_H_

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/dynamic_library.h"
#include "velmora_plugin.h"

class IThread {
 public:
  IThread() = default;
  IThread(const IThread&) = delete;
  IThread& operator=(const IThread&) = delete;
  virtual ~IThread() = default;

#define VELMORA_DECLARE_POINTER(name) name##Fn name = nullptr;
  VELMORA_PLUGIN_REQUIRED(VELMORA_DECLARE_POINTER)
  VELMORA_PLUGIN_COMMON_OPTIONAL(VELMORA_DECLARE_POINTER)
};

class IVideoSource : public virtual IThread {
 public:
  VELMORA_PLUGIN_VIDEO(VELMORA_DECLARE_POINTER)
  VELMORA_PLUGIN_EXTENSIONS(VELMORA_DECLARE_POINTER)
};

class IAudioSource : public virtual IThread {
 public:
  VELMORA_PLUGIN_AUDIO(VELMORA_DECLARE_POINTER)
#undef VELMORA_DECLARE_POINTER
};

class CSource : public IVideoSource, public IAudioSource {
 public:
  CSource() = default;
  // Unloads (destroying the instance), then clears every function pointer.
  ~CSource() override;

  // Loads |file_name| (a bare name: the host program's folder, then the engine library's folder),
  // binds the three required, the 57 optional and the extension names and creates the instance from
  // |files|. Already loaded: returns true and does nothing. A missing library, a missing required
  // name or a null instance: returns false with no library loaded and every function pointer null.
  bool Load(const std::string& file_name, const VelmoraFileList* files);

  // Destroys the instance (when one exists) and unloads the library. The function pointers keep
  // their values but are not called while nothing is loaded.
  void Unload();

  // GetSourceType(instance) when bound, else 0.
  int SourceType();

  bool loaded() const { return module_ != nullptr; }
  void* instance() const { return instance_; }
  // The loader's description of the last Load failure (for the one diagnostic line the engine
  // prints when the screen plug-in cannot be loaded).
  const std::string& load_error() const { return load_error_; }

  // Calls |fn|(instance, args...) when both the function and an instance exist; otherwise
  // returns the value-initialised result (0, false) without calling anything.
  template <typename R, typename... P, typename... A>
  R Call(R (*fn)(void*, P...), A&&... args) {
    if (fn == nullptr || instance_ == nullptr || module_ == nullptr) {
      if constexpr (std::is_void_v<R>)
        return;
      else
        return R{};
    }
    return fn(instance_, std::forward<A>(args)...);
  }

 private:
  void ClearPointers();

  std::unique_ptr<base::DynamicLibrary> module_;
  void* instance_ = nullptr;
  std::string load_error_;
};

#endif  // ENGINE_SOURCES_SOURCE_H_
