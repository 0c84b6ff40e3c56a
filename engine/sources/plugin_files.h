// Copyright the Velmora authors.
// CPluginFiles: the plug-in file behind each kind of source, for one engine. Files are loaded by
// bare name from the host program's folder, then the engine library's folder (CSource::Load).
// An engine starts with the real plug-ins' names; tests point a kind at a fixture (the camera
// plug-in at one with scripted devices, say) on the engine they made. Used on the engine's
// thread.

#ifndef ENGINE_SOURCES_PLUGIN_FILES_H_
#define ENGINE_SOURCES_PLUGIN_FILES_H_

#include <array>
#include <string>

enum class PluginKind {
  kCamera,        // Kadrio.so: AddVideoCaptureSource, the video device query source
  kScreen,        // Plexor.so: AddVideoScreenSource
  kMedia,         // Tavlin.so: AddVideoTavlin, AddVideoNetSource, AddAudioNetSource
  kImage,         // Quilla.so: AddVideoImageSource
  kEffect,        // Mervex.so: AddMervex
  kAudioCapture,  // Sorrin.so: AddSorrin, the audio device query source
  kMusic,         // Dorvine.so: AddAudioTavlin
  kAudioEffect,   // Ysolde.so: AddYsolde
};

class CPluginFiles {
 public:
  static constexpr size_t kKinds = 8;

  CPluginFiles();

  // The file name loaded for |kind|.
  const std::string& File(PluginKind kind) const { return files_[static_cast<size_t>(kind)]; }
  // Loads |file_name| for |kind| from now on; an empty name restores the real plug-in's.
  void Set(PluginKind kind, const std::string& file_name);

 private:
  std::array<std::string, kKinds> files_;
};

#endif  // ENGINE_SOURCES_PLUGIN_FILES_H_
