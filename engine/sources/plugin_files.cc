// Copyright the Velmora authors.

#include "engine/sources/plugin_files.h"

namespace {

// The default names are given in PluginKind order, so each enum value indexes its default.
constexpr std::array<const char*, CPluginFiles::kKinds> kRealFiles = {
    "Kadrio.so", "Plexor.so", "Tavlin.so",  "Quilla.so",
    "Mervex.so", "Sorrin.so", "Dorvine.so", "Ysolde.so",
};

}  // namespace

CPluginFiles::CPluginFiles() {
  for (size_t k = 0; k < kKinds; ++k)
    files_[k] = kRealFiles[k];
}

void CPluginFiles::Set(PluginKind kind, const std::string& file_name) {
  const size_t k = static_cast<size_t>(kind);
  // An empty name stores the default for that kind, never an empty string.
  files_[k] = file_name.empty() ? std::string(kRealFiles[k]) : file_name;
}
