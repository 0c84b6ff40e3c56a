// Copyright the Velmora authors.

#include "engine/sources/plugin_files.h"

#include <array>

namespace {

constexpr size_t kKinds = 8;

const std::array<const char*, kKinds> kFiles = {
    "Kadrio.so", "Plexor.so", "Tavlin.so",  "Quilla.so",
    "Mervex.so", "Sorrin.so", "Dorvine.so", "Ysolde.so",
};

std::array<std::string, kKinds>& Files() {
  static auto* files = new std::array<std::string, kKinds>{
      kFiles[0], kFiles[1], kFiles[2], kFiles[3], kFiles[4], kFiles[5], kFiles[6], kFiles[7]};
  return *files;
}

}  // namespace

const std::string& PluginFile(PluginKind kind) {
  return Files()[static_cast<size_t>(kind)];
}

void SetPluginFileForTesting(PluginKind kind, const std::string& file_name) {
  const size_t k = static_cast<size_t>(kind);
  Files()[k] = file_name.empty() ? std::string(kFiles[k]) : file_name;
}
