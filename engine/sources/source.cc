// Copyright the Velmora authors.

#include "engine/sources/source.h"

#include "base/log.h"
#include "base/utf16.h"

namespace {

// The sink handed to every plug-in that exports VelmoraPluginSetLogSink: the plug-in's messages
// join the engine's own log (the host's callback, or standard error as VELMORA_LOG says).
void ForwardPluginLog(int level, const char* component, const char* message, void*) {
  base::Log(level, component, message != nullptr ? message : "");
}

void LogLoadFailure(const std::string& file_name, const std::string& reason) {
  base::Log(base::kLogError, "engine", "plug-in " + file_name + " not loaded: " + reason);
}

}  // namespace

CSource::~CSource() {
  Unload();
  ClearPointers();
}

bool CSource::Load(const std::string& file_name, const VelmoraFileList* files) {
  if (module_ != nullptr)
    return true;
  load_error_.clear();
  std::unique_ptr<base::DynamicLibrary> library = base::DynamicLibrary::Open(
      file_name, base::DynamicLibrary::Search::kOwnFolders,
      reinterpret_cast<const void*>(&base::DynamicLibrary::Open), &load_error_);
  if (library == nullptr) {
    LogLoadFailure(file_name, load_error_);
    ClearPointers();
    return false;
  }
  // Before anything else, so that what the plug-in says while creating its instance is heard.
  if (auto* set_sink = library->Function<VelmoraPluginSetLogSinkFn>(VELMORA_PLUGIN_SET_LOG_SINK))
    set_sink(&ForwardPluginLog, nullptr);

  // The required names, in order; any missing one refuses the plug-in.
  auto* get_source_type = library->Function<GetSourceTypeFn>("GetSourceType");
  auto* create_instance = library->Function<CreateInstanceFn>("CreateInstance");
  auto* destroy = library->Function<DestroyFn>("Destroy");
  if (get_source_type == nullptr || create_instance == nullptr || destroy == nullptr) {
    load_error_ = std::string("missing the required function ") +
                  (get_source_type == nullptr   ? "GetSourceType"
                   : create_instance == nullptr ? "CreateInstance"
                                                : "Destroy") +
                  " in " + library->path();
    LogLoadFailure(file_name, load_error_);
    ClearPointers();  // nothing may point into a library that is not loaded
    return false;     // |library| unloads here
  }
  GetSourceType = get_source_type;
  CreateInstance = create_instance;
  Destroy = destroy;

#define VELMORA_BIND(name) name = library->Function<name##Fn>(#name);
  VELMORA_PLUGIN_OPTIONAL_IN_BINDING_ORDER(VELMORA_BIND)
  VELMORA_PLUGIN_EXTENSIONS(VELMORA_BIND)
#undef VELMORA_BIND

  void* instance = CreateInstance(files);
  if (instance == nullptr) {
    // The plug-in is there and loaded: it refused what it was given (its own reason comes
    // before this line, through the sink).
    std::string given;
    if (files != nullptr && files->count > 0 && files->items != nullptr &&
        files->items[0] != nullptr)
      given = base::UTF16ToUTF8(base::U16View(files->items[0]));
    load_error_ = given.empty() ? "refused to create a source"
                                : "refused to open \"" + base::MaskUrlSecrets(given) + "\"";
    base::Log(base::kLogError, "engine", "plug-in " + file_name + " " + load_error_);
    ClearPointers();
    return false;
  }
  if (base::LogEnabled(base::kLogDebug))
    base::Log(base::kLogDebug, "engine",
              "plug-in " + file_name + " loaded from " + library->path());
  module_ = std::move(library);
  instance_ = instance;
  return true;
}

void CSource::Unload() {
  if (instance_ != nullptr && Destroy != nullptr && module_ != nullptr)
    Destroy(instance_);
  instance_ = nullptr;
  module_.reset();
}

int CSource::SourceType() {
  return Call(GetSourceType);
}

void CSource::ClearPointers() {
#define VELMORA_CLEAR(name) name = nullptr;
  VELMORA_PLUGIN_REQUIRED(VELMORA_CLEAR)
  VELMORA_PLUGIN_OPTIONAL_IN_BINDING_ORDER(VELMORA_CLEAR)
  VELMORA_PLUGIN_EXTENSIONS(VELMORA_CLEAR)
#undef VELMORA_CLEAR
}
