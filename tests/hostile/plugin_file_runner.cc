// Copyright the Velmora authors.
// plugin_file_runner PLUGIN FILE CONTROL: hands one file to every file-taking export of one source
// plug-in, the way the engine calls them, in a process of its own, so that the hostile-input test
// can bound its time and memory and survive whatever the file does to it.
//
//  1. CreateInstance with [FILE], then AddSourceFile(FILE) where exported, as the engine's adders
//     do; when an instance comes, Start it and pull what it delivers (pictures or sound) for a
//     moment.
//  2. When the plug-in keeps a file list: an instance made from CONTROL (a good file of the same
//     kind), then AddSourceFile(FILE) and SetPlayingFile(FILE) where exported, Start and pull
//     again; GetPlayingFile tells which file it shows.
//
// Standard output: "create <0|1> delivered <n>" and "add playing <file> delivered <n>". Standard
// error: every message the plug-in logs, "component: message" (it gets the sink the engine would
// give it). Exit status 0 unless the plug-in cannot be loaded (2) or the arguments are wrong (2).

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/dynamic_library.h"
#include "base/utf16.h"
#include "velmora_plugin.h"

namespace {

constexpr auto kPullFor = std::chrono::milliseconds(1500);
constexpr int kEnough = 3;  // pictures or blocks that show the source plays

void PrintLog(int32_t, const char* component, const char* message, void*) {
  std::fprintf(stderr, "%s: %s\n", component, message);
  std::fflush(stderr);
}

struct Plugin {
  std::unique_ptr<base::DynamicLibrary> library;
  CreateInstanceFn create = nullptr;
  DestroyFn destroy = nullptr;
  GetSourceTypeFn type = nullptr;
  StartFn start = nullptr;
  StopFn stop = nullptr;
  AddSourceFileFn add = nullptr;
  SetPlayingFileFn select = nullptr;
  GetPlayingFileFn playing = nullptr;
  GetOneImageFn picture = nullptr;
  GetAudioBufferFn sound = nullptr;

  void* Create(const std::u16string& file) const {
    const char16_t* items[] = {file.c_str()};
    const VelmoraFileList list = {items, 1};
    return create(&list);
  }

  // Starts |inst| and counts what it delivers within kPullFor (stops early at kEnough).
  int Pull(void* inst) const {
    if (start == nullptr || !start(inst))
      return 0;
    const int32_t kind = type(inst);
    std::vector<uint8_t> buffer(4096);
    uint32_t seen = 0;
    int delivered = 0;
    const auto until = std::chrono::steady_clock::now() + kPullFor;
    while (delivered < kEnough && std::chrono::steady_clock::now() < until) {
      int32_t size = static_cast<int32_t>(buffer.size());
      uint8_t* data = buffer.data();
      bool got = false;
      if ((kind & VELMORA_SOURCE_VIDEO) != 0 && picture != nullptr) {
        int32_t bits = 0;
        uint32_t timestamp = seen;
        got = picture(inst, &timestamp, &bits, &data, &size, 0);
        if (!got && size > static_cast<int32_t>(buffer.size())) {
          buffer.resize(static_cast<size_t>(size));
          continue;
        }
        if (got)
          seen = timestamp;
      } else if ((kind & VELMORA_SOURCE_AUDIO) != 0 && sound != nullptr) {
        got = sound(inst, &seen, &data, &size, 0);
      }
      if (got)
        ++delivered;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (stop != nullptr)
      stop(inst);
    return delivered;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: plugin_file_runner PLUGIN FILE CONTROL\n");
    return 2;
  }
  std::string why;
  Plugin p;
  p.library =
      base::DynamicLibrary::Open(argv[1], base::DynamicLibrary::Search::kOwnFolders,
                                 reinterpret_cast<const void*>(&base::DynamicLibrary::Open), &why);
  if (!p.library) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], why.c_str());
    return 2;
  }
  if (auto* sink = p.library->Function<VelmoraPluginSetLogSinkFn>(VELMORA_PLUGIN_SET_LOG_SINK))
    sink(&PrintLog, nullptr);
  p.create = p.library->Function<CreateInstanceFn>("CreateInstance");
  p.destroy = p.library->Function<DestroyFn>("Destroy");
  p.type = p.library->Function<GetSourceTypeFn>("GetSourceType");
  p.start = p.library->Function<StartFn>("Start");
  p.stop = p.library->Function<StopFn>("Stop");
  p.add = p.library->Function<AddSourceFileFn>("AddSourceFile");
  p.select = p.library->Function<SetPlayingFileFn>("SetPlayingFile");
  p.playing = p.library->Function<GetPlayingFileFn>("GetPlayingFile");
  p.picture = p.library->Function<GetOneImageFn>("GetOneImage");
  p.sound = p.library->Function<GetAudioBufferFn>("GetAudioBuffer");
  if (p.create == nullptr || p.destroy == nullptr || p.type == nullptr) {
    std::fprintf(stderr, "%s lacks a required function\n", argv[1]);
    return 2;
  }
  const std::u16string file = base::UTF8ToUTF16(argv[2]);
  const std::u16string control = base::UTF8ToUTF16(argv[3]);

  void* inst = p.Create(file);
  if (inst != nullptr && p.add != nullptr)
    p.add(inst, file.c_str());
  const int delivered = inst != nullptr ? p.Pull(inst) : 0;
  std::printf("create %d delivered %d\n", inst != nullptr ? 1 : 0, delivered);
  std::fflush(stdout);
  if (inst != nullptr)
    p.destroy(inst);

  if (p.add != nullptr) {
    void* listed = p.Create(control);
    if (listed == nullptr) {
      std::printf("add control refused\n");
      return 0;
    }
    p.add(listed, file.c_str());
    if (p.select != nullptr)
      p.select(listed, file.c_str());
    const int added_delivered = p.Pull(listed);
    char16_t shown[VELMORA_DEVICE_TEXT_CAPACITY] = {};
    if (p.playing != nullptr)
      p.playing(listed, shown);
    std::printf("add playing %s delivered %d\n", base::UTF16ToUTF8(shown).c_str(), added_delivered);
    p.destroy(listed);
  }
  return 0;
}
