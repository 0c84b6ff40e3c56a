// Copyright the Velmora authors.
// The plug-in file behind each kind of source. Files are loaded by bare name from the host
// program's folder, then the engine library's folder (CSource::Load).
//
// Tests replace a file name (e.g. the camera plug-in by a fixture with scripted devices) with
// SetPluginFileForTesting. Host thread only.

#ifndef ENGINE_SOURCES_PLUGIN_FILES_H_
#define ENGINE_SOURCES_PLUGIN_FILES_H_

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

// The file name loaded for |kind|.
const std::string& PluginFile(PluginKind kind);

// Loads |file_name| for |kind| from now on; an empty name restores the normal file.
void SetPluginFileForTesting(PluginKind kind, const std::string& file_name);

#endif  // ENGINE_SOURCES_PLUGIN_FILES_H_
