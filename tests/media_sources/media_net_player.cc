// Copyright the Velmora authors.
// The second engine of the network round trip, a process of its own: plays a film as the
// background and a network stream as picture-in-picture (AddVideoNetSource, which also puts the
// stream's sound on the mix), and records the output for a given time.
//
//   media_net_player <background file> <stream address> <recording> <seconds>
//
// Prints "added <code>" and "started <0|1>" on standard output; the exit status is 0 when the
// stream was added, started and recorded, 1 otherwise.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/utf16.h"
#include "velmora.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <background> <address> <recording> <seconds>\n", argv[0]);
    return 1;
  }
  const std::u16string background = base::UTF8ToUTF16(argv[1]);
  const std::u16string address = base::UTF8ToUTF16(argv[2]);
  const std::u16string recording = base::UTF8ToUTF16(argv[3]);
  const int seconds = std::atoi(argv[4]);

  SetGlobalVideoFormat(640, 480, 15);
  SetGlobalAudioFormat(44100, 16, 2);
  if (AddVideoTavlin(background.c_str()) != 0 || !StartSource(background.c_str()) ||
      SetOutputBackgroundVideo(background.c_str()) != 0) {
    std::fprintf(stderr, "the background did not play\n");
    return 1;
  }
  const int32_t added = AddVideoNetSource(address.c_str());
  std::printf("added %d\n", added);
  const bool started = added == 0 && StartSource(address.c_str());
  std::printf("started %d\n", started ? 1 : 0);
  std::fflush(stdout);
  if (!started || SetOutputPipVideo(address.c_str()) != 0 || StartRecord(recording.c_str()) != 0) {
    Terminate();
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  StopRecord();
  Terminate();
  return 0;
}
