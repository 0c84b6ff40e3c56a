// Copyright the Velmora authors.
// BroadcastSession: one run of the broadcast program against the engine's exports. It adds the
// sources, lays out the picture, switches the overlays, starts the outputs, then, tick by tick,
// reads the composed pictures, keeps the status and notices what ends the run; at the end it
// stops everything in the engine's order (publish, record, terminate, sources) and prints the
// summary.
//
// Every method runs on the program's main thread: the engine's exports are called from one
// thread only. The publisher's callbacks and the log callback run on engine threads and only
// store values (see the .cc file).

#ifndef TOOLS_BROADCAST_BROADCAST_SESSION_H_
#define TOOLS_BROADCAST_BROADCAST_SESSION_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/broadcast/options.h"
#include "tools/broadcast/status.h"

namespace broadcast {

// Set from a signal handler; the session ends at its next tick.
void RequestStopFromSignal(int signal_number);

// Prints the cameras with their formats and the microphones. Returns the exit code.
int ListDevices();

class BroadcastSession {
 public:
  explicit BroadcastSession(const Options& options);
  ~BroadcastSession();
  BroadcastSession(const BroadcastSession&) = delete;
  BroadcastSession& operator=(const BroadcastSession&) = delete;

  // Sets everything up and starts the outputs. kExitOk, or the exit code after printing why.
  int Start();
  // Reads new composed pictures, and once a second the status. False when the run must end.
  bool Tick();
  // Ends the run with |exit_code| from Start or the ticks; stops everything, writes the
  // snapshot, prints the summary. Returns the program's exit code.
  int Finish(int exit_code);
  // Ends the run at the next tick (the preview window was closed).
  void RequestStop() { stop_requested_ = true; }
  // The code Finish should get after Tick returned false.
  int run_result() const { return run_result_; }

  // The newest composed picture: 24-bit bottom-up rows of width * 3; |frame_serial| grows with
  // each new one.
  const std::vector<uint8_t>& frame() const { return frame_; }
  int width() const { return options_.width; }
  int height() const { return options_.height; }
  uint64_t frame_serial() const { return frames_total_; }
  const std::string& status_line() const { return status_line_; }
  // Called after each new status line (the preview shows it).
  void set_status_observer(void (*observer)(void*), void* user) {
    status_observer_ = observer;
    status_user_ = user;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // The output and input files, before anything starts; the lyrics are read into lyric_block_.
  int CheckFiles();
  int AddCamera();
  int AddMicrophone();
  int AddPip();
  int AddEffect();
  int SetUpOverlays();
  int StartOutputs();
  void ReadFrames();
  void UpdateStatus(Clock::time_point now);
  bool CheckOutputs(Clock::time_point now);
  void PrintEngineMessages();
  void ClearStatusLine();

  Options options_;
  bool status_on_terminal_ = false;
  bool status_drawn_ = false;
  bool stop_requested_ = false;
  int run_result_ = kExitOk;

  std::u16string camera_;
  std::u16string microphone_;
  std::u16string pip_;
  bool pip_is_audio_too_ = false;
  std::u16string effect_;
  std::vector<uint8_t> lyric_block_;
  bool recording_ = false;
  bool publishing_ = false;
  bool connected_once_ = false;

  std::vector<uint8_t> frame_;
  std::vector<uint8_t> scratch_;
  uint32_t frame_timestamp_ = 0;
  uint64_t frames_total_ = 0;

  Clock::time_point started_;
  Clock::time_point last_status_;
  uint64_t frames_at_last_status_ = 0;
  int64_t pictures_at_last_status_ = 0;
  int64_t sent_at_last_status_ = 0;
  std::unique_ptr<FlvTagCounter> recording_counter_;
  SentBytesMeter sent_meter_;
  std::string status_line_;
  void (*status_observer_)(void*) = nullptr;
  void* status_user_ = nullptr;
};

}  // namespace broadcast

#endif  // TOOLS_BROADCAST_BROADCAST_SESSION_H_
