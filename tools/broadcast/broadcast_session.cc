// Copyright the Velmora authors.

#include "tools/broadcast/broadcast_session.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/input_file.h"
#include "tools/broadcast/engine_messages.h"
#include "tools/broadcast/lyrics_file.h"
#include "tools/broadcast/preview.h"
#include "tools/broadcast/text_utf16.h"
#include "velmora.h"

namespace broadcast {
namespace {

// Written by a signal handler and read by Tick and Finish; a sig_atomic_t write is the kind of
// store a handler may make.
volatile sig_atomic_t g_stop_signal = 0;

// ---- The publisher's callbacks: the publisher's thread stores, the main thread reads. ----

std::atomic<int> g_queue_depth{0};
// Counts rounds in which a URL opened: the first is the connection, each later one a reconnection,
// so 3 opens are reported as 2 reconnections.
std::atomic<int> g_opened_count{0};
// Counts rounds in which no URL opened; before a first connection, CheckOutputs counts any of them
// as a publish failure.
std::atomic<int> g_failed_rounds{0};
std::mutex g_url_lock;
std::string g_connected_url;  // guarded by g_url_lock

// Called on the publisher's thread, so the copy is stored under the lock that ConnectedUrl reads
// it with.
void OnUrlChange(const char16_t* url) {
  std::lock_guard<std::mutex> hold(g_url_lock);
  g_connected_url = Narrow(url);
}

void OnSignal(int32_t value) {
  g_queue_depth = value;
}

// Each call is one round, counted either as opened or as failed.
void OnOpenUrl(int32_t opened) {
  if (opened == VELMORA_OPEN_URL_OPENED)
    ++g_opened_count;
  else
    ++g_failed_rounds;
}

// Returns a copy made under the lock, so the caller never sees a string while it is being
// replaced.
std::string ConnectedUrl() {
  std::lock_guard<std::mutex> hold(g_url_lock);
  return g_connected_url;
}

// SRT goes over UDP, which SentBytesMeter cannot count.
bool IsSrtAddress(const std::string& url) {
  return url.compare(0, 6, "srt://") == 0;
}

// Names the capture plug-in lists, in its order.
std::vector<std::u16string> DeviceNames(bool video) {
  std::vector<std::u16string> names;
  const int32_t count = video ? GetVideoDeviceNum() : GetAudioDeviceNum();
  for (int32_t i = 0; i < count; ++i) {
    const char16_t* name = video ? GetVideoDeviceName(i) : GetAudioDeviceName(i);
    // Null names are skipped, so the list can be shorter than the count the plug-in gave.
    if (name != nullptr)
      names.emplace_back(name);
  }
  return names;
}

std::string NameList(const std::vector<std::u16string>& names) {
  std::string list;
  for (const std::u16string& name : names)
    list += (list.empty() ? "" : ", ") + Quoted(Narrow(name.c_str()));
  return list.empty() ? "none" : list;
}

// Finds |wanted| (UTF-8; empty: the first) among the devices. Prints why not and returns false.
bool PickDevice(bool video, const std::string& wanted, std::u16string* picked) {
  // Pending engine messages are taken and dropped here, so those taken later come from the calls
  // that follow.
  TakeLogMessages();
  const std::vector<std::u16string> names = DeviceNames(video);
  const char* kind = video ? "camera" : "microphone";
  if (wanted.empty()) {
    if (names.empty()) {
      // An empty list is also what a plug-in that is not there gives.
      const std::string missing = MissingPlugin(video ? "Kadrio.so" : "Sorrin.so");
      Fail(std::string("no ") + kind + " found" +
           (missing.empty() ? " (without capture hardware, set VELMORA_VIRTUAL_DEVICES=1 for a "
                              "virtual one)"
                            : ": " + missing));
      return false;
    }
    // A camera has no default, so the first listed is taken; for a microphone the default name,
    // when given, wins over the first listed.
    const char16_t* preferred = video ? nullptr : GetDefaultAudioDeviceName();
    *picked = preferred ? preferred : names.front();
    return true;
  }
  // A given name is not checked against the list; the add call decides, and AddCamera or
  // AddMicrophone then prints the names found.
  auto converted = ToUtf16(wanted);
  if (!converted) {
    Fail(std::string("the ") + kind + " name is not valid UTF-8");
    return false;
  }
  *picked = *converted;
  return true;
}

}  // namespace

void RequestStopFromSignal(int signal_number) {
  // Only stores the signal number; Tick sees it on its next call and ends the run.
  g_stop_signal = signal_number;
}

// Prints cameras with their formats and microphones with the default marked, then one message for
// each missing plug-in; it returns the OK code even then.
int ListDevices() {
  const std::vector<std::u16string> cameras = DeviceNames(true);
  std::printf("cameras: %zu\n", cameras.size());
  for (const std::u16string& camera : cameras) {
    std::printf("  %s\n", Narrow(camera.c_str()).c_str());
    const int32_t formats = GetVideoFormatNum(camera.c_str());
    for (int32_t i = 0; i < formats; ++i) {
      char16_t name[512] = {};
      int32_t width = 0;
      int32_t height = 0;
      // Only formats read without error are printed; the name buffer starts zeroed.
      if (GetVideoFormat(camera.c_str(), i, name, &width, &height, nullptr) == 0)
        std::printf("    %dx%d %s\n", width, height, Narrow(name).c_str());
    }
  }
  const std::vector<std::u16string> microphones = DeviceNames(false);
  const char16_t* default_microphone = GetDefaultAudioDeviceName();
  // An absent default becomes an empty name so the comparison below needs no null check.
  const std::u16string default_name = default_microphone ? default_microphone : u"";
  std::printf("microphones: %zu\n", microphones.size());
  for (const std::u16string& microphone : microphones) {
    std::printf("  %s%s\n", Narrow(microphone.c_str()).c_str(),
                microphone == default_name ? "  (default)" : "");
  }
  for (const char* plugin : {"Kadrio.so", "Sorrin.so"}) {
    if (const std::string missing = MissingPlugin(plugin); !missing.empty())
      Fail(missing);
  }
  Terminate();
  return kExitOk;
}

BroadcastSession::BroadcastSession(const Options& options) : options_(options) {
  // The status line is drawn only when it is not disabled and standard error is a terminal, since
  // it redraws itself with carriage returns.
  status_on_terminal_ = !options_.quiet && isatty(STDERR_FILENO);
}

BroadcastSession::~BroadcastSession() = default;

int BroadcastSession::AddCamera() {
  // On failure PickDevice has already printed why.
  if (!PickDevice(true, options_.camera, &camera_))
    return kExitSetUpFailed;
  const std::string name = Narrow(camera_.c_str());
  TakeLogMessages();
  const int32_t code = AddVideoCaptureSource(camera_.c_str());
  if (code != VELMORA_ADD_OK) {
    std::string what = "cannot add camera " + Quoted(name) + ": " +
                       WithCode(CaptureAddError(code, "Kadrio.so"), code);
    if (code == VELMORA_ADD_CAPTURE_NO_DEVICE)
      what += "; cameras found: " + NameList(DeviceNames(true));
    if (const std::string missing = MissingPlugin("Kadrio.so"); !missing.empty())
      what += "; " + missing;
    // The name is cleared only when the add failed, so Finish deletes only a source that was
    // added; one that was added but did not start is still deleted.
    camera_.clear();
    Fail(what);
    return kExitSetUpFailed;
  }
  // Ask the camera for the output size when it offers it, at the output rate: the composed
  // picture is then neither scaled nor paced against the camera.
  const int32_t formats = GetVideoFormatNum(camera_.c_str());
  // Takes the first format that exactly equals the output size: for a 1280x720 output and formats
  // 640x480 and 1280x720 it takes the second; with no match the camera keeps its own format.
  for (int32_t i = 0; i < formats; ++i) {
    char16_t format_name[512] = {};
    int32_t width = 0;
    int32_t height = 0;
    if (GetVideoFormat(camera_.c_str(), i, format_name, &width, &height, nullptr) == 0 &&
        width == options_.width && height == options_.height) {
      SetVideoFormat(camera_.c_str(), width, height, options_.fps);
      break;
    }
  }
  if (!StartSource(camera_.c_str())) {
    Fail("camera " + Quoted(name) + " did not start");
    return kExitSetUpFailed;
  }
  return kExitOk;
}

int BroadcastSession::AddMicrophone() {
  // Without sound the microphone is skipped and microphone_ stays empty, so Start mixes nothing
  // and Finish deletes nothing.
  if (options_.no_audio)
    return kExitOk;
  if (!PickDevice(false, options_.microphone, &microphone_))
    return kExitSetUpFailed;
  const std::string name = Narrow(microphone_.c_str());
  TakeLogMessages();
  const int32_t code = AddSorrin(microphone_.c_str());
  if (code != VELMORA_ADD_OK) {
    std::string what = "cannot add microphone " + Quoted(name) + ": " +
                       WithCode(CaptureAddError(code, "Sorrin.so"), code);
    if (code == VELMORA_ADD_CAPTURE_NO_DEVICE)
      what += "; microphones found: " + NameList(DeviceNames(false));
    if (const std::string missing = MissingPlugin("Sorrin.so"); !missing.empty())
      what += "; " + missing;
    // Cleared so Start and Finish do not treat a source that was never added as present.
    microphone_.clear();
    Fail(what);
    return kExitSetUpFailed;
  }
  if (!StartSource(microphone_.c_str())) {
    Fail("microphone " + Quoted(name) + " did not start");
    return kExitSetUpFailed;
  }
  return kExitOk;
}

int BroadcastSession::AddPip() {
  if (options_.pip_kind == PipKind::kNone)
    return kExitOk;
  // The name is converted once; its use depends on the kind: a device, a file, a stream address or
  // a picture path.
  auto wide = ToUtf16(options_.pip);
  if (!wide) {
    Fail("the picture-in-picture name is not valid UTF-8");
    return kExitSetUpFailed;
  }
  TakeLogMessages();
  int32_t code = 0;
  std::string what;
  switch (options_.pip_kind) {
    case PipKind::kCamera:
      // The same device is the same source: it would move from the background to the corner.
      if (*wide == camera_) {
        Fail("the picture-in-picture camera must be another camera than " +
             Quoted(Narrow(camera_.c_str())));
        return kExitSetUpFailed;
      }
      pip_ = *wide;
      code = AddVideoCaptureSource(pip_.c_str());
      // Any non-zero code builds the message; 0 leaves it empty.
      what = code ? "cannot add camera " + Quoted(options_.pip) + ": " +
                        WithCode(CaptureAddError(code, "Kadrio.so"), code)
                  : "";
      break;
    case PipKind::kMedia:
    case PipKind::kStream:
      pip_ = *wide;
      code = options_.pip_kind == PipKind::kMedia ? AddVideoTavlin(pip_.c_str())
                                                  : AddVideoNetSource(pip_.c_str());
      what = code ? std::string("cannot add the ") +
                        (options_.pip_kind == PipKind::kMedia ? "media file " : "stream ") +
                        Quoted(options_.pip) + ": " +
                        WithCode(VideoAddError(code, "Tavlin.so", "plays media files and streams"),
                                 code)
                  : "";
      // Media files and streams can carry sound as well, so Finish also checks for an audio source
      // of the same name.
      pip_is_audio_too_ = true;
      break;
    case PipKind::kImage:
      // Picture and screen sources get a fixed source name, and the path or the area is passed
      // separately.
      pip_ = u"pip-image";
      code = AddVideoImageSource(pip_.c_str(), wide->c_str());
      what = code ? "cannot add the picture " + Quoted(options_.pip) + ": " +
                        WithCode(VideoAddError(code, "Quilla.so", "shows pictures"), code)
                  : "";
      break;
    case PipKind::kScreen:
      pip_ = u"pip-screen";
      code = AddVideoScreenSource(pip_.c_str(), options_.screen_area[0], options_.screen_area[1],
                                  options_.screen_area[2], options_.screen_area[3], 1);
      // A plug-in that is not loaded is explained by what is missing, when anything is; any other
      // non-zero code is reported as out of memory.
      what = code == VELMORA_ADD_SCREEN_PLUGIN_NOT_LOADED
                 ? "cannot capture the screen: " +
                       WithCode((MissingPlugin("Plexor.so").empty()
                                     ? "the plug-in Plexor.so could not be loaded or cannot "
                                       "capture the screen"
                                     : MissingPlugin("Plexor.so")),
                                code)
             : code ? "cannot capture the screen: " + WithCode("out of memory", code)
                    : "";
      break;
    case PipKind::kNone:
      break;
  }
  // A media file or stream with sound only is "added" without being kept.
  if (code == 0 && !IsVideoSource(pip_.c_str())) {
    // A code is set here so the one failure path below prints and cleans up this case too.
    code = VELMORA_ADD_VIDEO_NO_SOURCE_TYPE;
    what = "cannot show " + Quoted(options_.pip) + ": it has no picture";
  }
  if (code != 0) {
    // Cleared so Start shows no picture-in-picture and Finish deletes none.
    pip_.clear();
    Fail(what);
    return kExitSetUpFailed;
  }
  if (!StartSource(pip_.c_str())) {
    Fail("the picture-in-picture source " + Quoted(options_.pip) + " did not start");
    return kExitSetUpFailed;
  }
  return kExitOk;
}

int BroadcastSession::AddEffect() {
  if (options_.effect.empty())
    return kExitOk;
  auto file = ToUtf16(options_.effect);
  if (!file) {
    Fail("cannot read the effect " + Quoted(options_.effect) + ": the name is not valid UTF-8");
    return kExitSetUpFailed;
  }
  TakeLogMessages();
  // The effect always goes under the same source name, which the layout step and Finish use.
  effect_ = u"effect";
  const int32_t code = AddMervex(effect_.c_str(), file->c_str());
  if (code != VELMORA_ADD_OK) {
    effect_.clear();
    Fail("cannot add the effect " + Quoted(options_.effect) + ": " +
         WithCode(VideoAddError(code, "Mervex.so", "plays effects"), code));
    return kExitSetUpFailed;
  }
  if (!StartSource(effect_.c_str())) {
    Fail("the effect " + Quoted(options_.effect) + " did not start");
    return kExitSetUpFailed;
  }
  return kExitOk;
}

int BroadcastSession::SetUpOverlays() {
  // The logo is set on each start, shown or hidden; the subtitle is touched only when one was
  // given.
  SetLogoImageVisible(options_.logo);
  if (!options_.subtitle.empty()) {
    auto text = ToUtf16(options_.subtitle);
    if (!text) {
      Fail("the subtitle is not valid UTF-8");
      return kExitSetUpFailed;
    }
    SetSubtitleText(text->c_str());
    SetSubtitleVisible(true);
  }
  if (!lyric_block_.empty()) {
    // The lyrics belong to the compositor, which exists by now; the song starts now.
    SetEmbeddedLrc(lyric_block_.data(), static_cast<int32_t>(lyric_block_.size()));
    SetEmbeddedLrcVisible(true);
    AdjustEmbeddedLrcTimeLine(0, 0);
  }
  return kExitOk;
}

int BroadcastSession::StartOutputs() {
  // The options checked their ranges; the engine checks them again.
  SetAudioBitRateKbps(static_cast<uint32_t>(options_.audio_bitrate_kbps));
  SetRecordQuality(options_.record_crf);
  // The CA file is set before recording and publishing start, so TLS connections opened by
  // publishing can use it.
  if (!options_.ca_file.empty()) {
    auto path = ToUtf16(options_.ca_file);
    TakeLogMessages();
    // A path that is not valid UTF-8 is reported with the engine's own bad-path code, taking the
    // same failure path.
    const int32_t code = path ? SetTlsCaFile(path->c_str()) : VELMORA_SETTING_BAD_PATH;
    if (code != VELMORA_SETTING_OK) {
      Fail("cannot use the CA file " + Quoted(options_.ca_file) + ": " +
           WithCode(VelmoraResultText("SetTlsCaFile", code), code));
      return kExitSetUpFailed;
    }
  }
  if (!options_.record.empty()) {
    auto path = ToUtf16(options_.record);
    TakeLogMessages();
    const int32_t code = path ? StartRecord(path->c_str()) : VELMORA_RECORD_BAD_PATH;
    if (code != VELMORA_RECORD_OK) {
      std::string what =
          "cannot record to " + Quoted(options_.record) + ": " + WithCode(RecordError(code), code);
      // For a file that could not be opened, the system's reason is added when WhyNotWritable
      // finds one.
      if (code == VELMORA_RECORD_FILE_NOT_OPENED) {
        const std::string why = WhyNotWritable(options_.record);
        if (!why.empty())
          what += ": " + why;
      }
      Fail(what);
      return kExitSetUpFailed;
    }
    recording_ = true;
    // Made only after the recording started; UpdateStatus and Finish count recorded pictures only
    // when it exists.
    recording_counter_ = std::make_unique<FlvTagCounter>(options_.record);
  }
  if (!options_.publish.empty()) {
    // Up to three addresses; slots past the given count are passed as null through |at|.
    std::u16string urls[3];
    for (size_t i = 0; i < options_.publish.size(); ++i) {
      auto url = ToUtf16(options_.publish[i]);
      if (!url) {
        // Named by its place: the address holds the stream key, which is never shown.
        Fail("publish URL " + std::to_string(i + 1) + " is not valid UTF-8");
        return kExitSetUpFailed;
      }
      urls[i] = *url;
    }
    auto at = [&](size_t i) { return i < options_.publish.size() ? urls[i].c_str() : nullptr; };
    SetVideoBitRateKbps(static_cast<uint32_t>(options_.bitrate_kbps));
    SetAdaptiveBitRate(options_.adaptive_bitrate);
    SetRtmpPublishUrl(at(0), at(1), at(2));
    // The callbacks are registered before StartPublish so the first round's outcome is counted.
    RegUrlChangeFunc(OnUrlChange);
    RegSignalFunc(OnSignal);
    OpenUrlFunc(OnOpenUrl);
    TakeLogMessages();
    const int32_t code = StartPublish();
    if (code != VELMORA_PUBLISH_OK) {
      Fail("cannot publish: " + WithCode(PublishError(code), code));
      return kExitSetUpFailed;
    }
    // Set only on success; status, CheckOutputs and the summary look at publishing only when it is
    // set.
    publishing_ = true;
  }
  return kExitOk;
}

int BroadcastSession::CheckFiles() {
  // The snapshot is written at the end: a name it cannot go to is said now, not after the show.
  if (!options_.snapshot.empty()) {
    if (const std::string why = WhyNotWritable(options_.snapshot); !why.empty()) {
      Fail("cannot write the snapshot to " + Quoted(options_.snapshot) + ": " + why);
      return kExitSetUpFailed;
    }
  }
  // Input files are checked as every input is (base::CheckInputFile: a FIFO, a device or a folder
  // is refused at once, nothing waits on it), here before any device starts: the reason is then
  // the system's, not a plug-in's guess. The lyrics are read whole now.
  std::string why;
  // Only a media file or a picture is a local path; cameras, streams and the screen are not files.
  if ((options_.pip_kind == PipKind::kMedia || options_.pip_kind == PipKind::kImage) &&
      !base::CheckInputFile(options_.pip, base::kNoSizeLimit, &why)) {
    Fail("cannot read " + Quoted(options_.pip) + ": " + why);
    return kExitSetUpFailed;
  }
  if (!options_.effect.empty() &&
      !base::CheckInputFile(options_.effect, base::kNoSizeLimit, &why)) {
    Fail("cannot read the effect " + Quoted(options_.effect) + ": " + why);
    return kExitSetUpFailed;
  }
  // The lyrics are read into lyric_block_ now and handed to the compositor in SetUpOverlays.
  if (!options_.lyrics.empty() && !LoadLyricBlock(options_.lyrics, &lyric_block_, &why)) {
    Fail(why);
    return kExitSetUpFailed;
  }
  return kExitOk;
}

int BroadcastSession::Start() {
  // Files are checked before any engine call, so a bad path fails before a device is opened.
  if (const int code = CheckFiles(); code != kExitOk)
    return code;
  // The output, sound and picture-in-picture formats are set before any source is added.
  SetGlobalVideoFormat(options_.width, options_.height, options_.fps);
  SetGlobalAudioFormat(options_.sample_rate, 16, options_.channels);
  SetPipVideoFormat(options_.pip_width, options_.pip_height);
  // Cameras deliver at the output rate, not above it.
  SetFlagAdjustCamFPS(true, options_.fps);
  // The steps run in order and the first failure ends the start; the camera comes before the
  // picture-in-picture so AddPip can compare against it. Sources already added stay named, for
  // Finish to delete.
  for (int (BroadcastSession::*step)() :
       {&BroadcastSession::AddCamera, &BroadcastSession::AddMicrophone, &BroadcastSession::AddPip,
        &BroadcastSession::AddEffect}) {
    const int code = (this->*step)();
    if (code != kExitOk)
      return code;
  }
  TakeLogMessages();
  // AddCamera succeeded to get here, so camera_ is set.
  int32_t code = SetOutputBackgroundVideo(camera_.c_str());
  if (code != VELMORA_LAYOUT_OK) {
    Fail("cannot put the camera on the output: " +
         WithCode(LayoutError("SetOutputBackgroundVideo", code), code));
    return kExitSetUpFailed;
  }
  if (!pip_.empty() && (code = SetOutputPipVideo(pip_.c_str())) != VELMORA_LAYOUT_OK) {
    Fail("cannot show the picture in picture: " +
         WithCode(LayoutError("SetOutputPipVideo", code), code));
    return kExitSetUpFailed;
  }
  if (!effect_.empty() && (code = AddOutputEffectVideo(effect_.c_str())) != VELMORA_LAYOUT_OK) {
    Fail("cannot show the effect: " + WithCode(LayoutError("AddOutputEffectVideo", code), code));
    return kExitSetUpFailed;
  }
  if (!microphone_.empty() && (code = SetAudioOutput(microphone_.c_str(), 1)) != VELMORA_MIX_OK) {
    Fail("cannot mix the microphone: " + WithCode(code == VELMORA_MIX_NO_MIXER
                                                      ? "the sound mixer could not be created"
                                                      : "not a sound source",
                                                  code));
    return kExitSetUpFailed;
  }
  code = SetUpOverlays();
  if (code != kExitOk)
    return code;
  code = StartOutputs();
  if (code != kExitOk)
    return code;
  // Room for one RGB picture: 1280x720 is 2,764,800 bytes; ReadFrames grows scratch_ when the
  // engine needs more.
  frame_.reserve(static_cast<size_t>(options_.width) * options_.height * 3);
  scratch_.resize(static_cast<size_t>(options_.width) * options_.height * 3);
  // Set last, so a failed start leaves started_ at its default, which Finish reads as never
  // started.
  started_ = last_status_ = Clock::now();
  return kExitOk;
}

void BroadcastSession::ReadFrames() {
  // Pulls at most 64 pictures in one call, keeping only the newest in frame_, and stops at the
  // first pull with no picture.
  for (int i = 0; i < 64; ++i) {
    const uint32_t asked = frame_timestamp_;
    int32_t format = 0;
    auto size = static_cast<int32_t>(scratch_.size());
    const int32_t length = GetResultImage(&frame_timestamp_, &format, scratch_.data(), &size, 0);
    // |size| now holds the size needed: the buffer grows, and the timestamp asked with is restored
    // so the retry asks with the same value; the retry counts toward the 64.
    if (length == VELMORA_PULL_BUFFER_TOO_SMALL) {
      scratch_.resize(static_cast<size_t>(size));
      frame_timestamp_ = asked;
      continue;
    }
    if (length <= 0)
      return;
    // Only |length| bytes are copied, since scratch_ can be bigger than one picture.
    frame_.assign(scratch_.begin(), scratch_.begin() + length);
    ++frames_total_;
  }
}

void BroadcastSession::PrintEngineMessages() {
  const std::vector<LogMessage> messages = TakeLogMessages();
  if (messages.empty())
    return;
  // The status line is cleared first so each message starts at column 0; the next update redraws
  // the line.
  ClearStatusLine();
  for (const LogMessage& message : messages) {
    std::fprintf(stderr, "velmora_broadcast: %s (%s): %s\n",
                 message.level == VELMORA_LOG_ERROR ? "error" : "warning",
                 message.component.c_str(), message.text.c_str());
  }
}

void BroadcastSession::ClearStatusLine() {
  if (status_drawn_) {
    std::fputs("\r\033[K", stderr);
    status_drawn_ = false;
  }
}

void BroadcastSession::UpdateStatus(Clock::time_point now) {
  // Rates cover the time since the last update: 31 pictures over 1.02 s give about 30.4/s.
  const double interval_s = std::chrono::duration<double>(now - last_status_).count();
  StatusSample sample;
  sample.elapsed_s = std::chrono::duration<double>(now - started_).count();
  sample.composed_fps = static_cast<double>(frames_total_ - frames_at_last_status_) / interval_s;
  frames_at_last_status_ = frames_total_;
  if (recording_counter_) {
    const int64_t pictures = recording_counter_->Update();
    sample.encoded_fps = static_cast<double>(pictures - pictures_at_last_status_) / interval_s;
    pictures_at_last_status_ = pictures;
    sample.record_bytes = recording_counter_->file_bytes();
  }
  if (publishing_) {
    const int64_t sent = sent_meter_.Update();
    // Bytes to kilobits per second: 250,000 bytes over 1.0 s give 2000 kbit/s.
    sample.sent_kbps = static_cast<double>(sent - sent_at_last_status_) * 8 / 1000 / interval_s;
    sent_at_last_status_ = sent;
    sample.queue = g_queue_depth;
    const std::string url = ConnectedUrl();
    // No meter count exists for SRT, so the status line marks the figure as not measured.
    sample.sent_measured = !IsSrtAddress(url);
    // The stream key is masked before the address is shown.
    sample.server = url.empty() ? std::string() : MaskStreamKey(url);
    sample.reconnections = std::max(0, g_opened_count.load() - 1);
  }
  last_status_ = now;
  // The line is formatted even when not drawn, for the observer to read.
  status_line_ = FormatStatusLine(sample);
  if (status_on_terminal_) {
    std::fprintf(stderr, "\r\033[K%s", status_line_.c_str());
    std::fflush(stderr);
    status_drawn_ = true;
  }
  if (status_observer_)
    status_observer_(status_user_);
}

// A failure prints its reason, sets run_result_ and returns false, which makes Tick end the run.
bool BroadcastSession::CheckOutputs(Clock::time_point now) {
  if (recording_) {
    // Starts at 1, so the check fails only when GetStatus stores 0.
    int32_t recording = 1;
    GetStatus(nullptr, &recording, nullptr);
    if (!recording) {
      const int32_t error = GetRecordError();
      ClearStatusLine();
      Fail("the recording to " + Quoted(options_.record) +
           " stopped: " + (error ? std::strerror(error) : "unknown reason"));
      run_result_ = kExitOutputFailed;
      return false;
    }
  }
  // Once connected, later failed rounds are reconnection attempts and are not checked here.
  if (publishing_ && !connected_once_) {
    if (g_opened_count > 0) {
      connected_once_ = true;
    } else if (g_failed_rounds > 0 ||
               now - started_ > std::chrono::duration<double>(options_.connect_timeout_s)) {
      std::string urls;
      for (const std::string& url : options_.publish)
        urls += (urls.empty() ? "" : ", ") + MaskStreamKey(url);
      ClearStatusLine();
      Fail(std::string("cannot publish: ") +
           (g_failed_rounds > 0 ? "no URL could be connected"
                                : "no URL connected within the connect time-out") +
           " (" + urls + ")");
      run_result_ = kExitOutputFailed;
      return false;
    }
  }
  return true;
}

bool BroadcastSession::Tick() {
  // Pictures are pulled before the checks, so frame_ holds the newest one if this call ends the
  // run.
  ReadFrames();
  const Clock::time_point now = Clock::now();
  if (!CheckOutputs(now))
    return false;
  PrintEngineMessages();
  // Status is redrawn at most once a second; the stop checks come after it, so the last second is
  // still shown.
  if (now - last_status_ >= std::chrono::seconds(1))
    UpdateStatus(now);
  if (g_stop_signal || stop_requested_)
    return false;
  // A duration of 0 or less runs until a signal or a stop request.
  if (options_.duration_s > 0 &&
      now - started_ >= std::chrono::duration<double>(options_.duration_s)) {
    return false;
  }
  return true;
}

int BroadcastSession::Finish(int exit_code) {
  ClearStatusLine();
  // Finish also runs after a failed start: then nothing is written or summarised, but the outputs
  // are stopped and every added source deleted.
  const bool ran = started_ != Clock::time_point();
  const Clock::time_point ended = Clock::now();
  bool snapshot_written = false;
  if (ran && !options_.snapshot.empty()) {
    std::string error;
    if (frame_.empty()) {
      // Stopped (a signal, the window closed) before the first picture: nothing to keep, and
      // the run ended as asked; a run that went its length without a picture failed its output.
      std::fprintf(stderr, "velmora_broadcast: no snapshot: nothing was composed\n");
      // A run stopped before its first picture keeps its exit code; a run that reached its end
      // without a picture fails as an output failure, unless it already has a non-zero code.
      if (!g_stop_signal && !stop_requested_)
        exit_code = exit_code ? exit_code : kExitOutputFailed;
    } else if (!WritePng(options_.snapshot, frame_, options_.width, options_.height, &error)) {
      std::fprintf(stderr, "velmora_broadcast: cannot write the snapshot: %s\n", error.c_str());
      exit_code = exit_code ? exit_code : kExitOutputFailed;
    } else {
      snapshot_written = true;
    }
  }
  if (publishing_)
    sent_meter_.Update();
  // Outputs stop and the engine terminates before the sources are deleted by name.
  StopPublish();
  StopRecord();
  Terminate();
  // The picture-in-picture and the effect are deleted before the camera under them.
  for (const std::u16string* name : {&pip_, &effect_, &camera_}) {
    if (!name->empty())
      DeleteVideoSource(name->c_str());
  }
  if (!microphone_.empty())
    DeleteAudioSource(microphone_.c_str());
  // The sound side of a media file or stream is deleted only if the engine made an audio source of
  // that name.
  if (pip_is_audio_too_ && !pip_.empty() && IsAudioSource(pip_.c_str()))
    DeleteAudioSource(pip_.c_str());
  if (!ran)
    return exit_code;

  const double seconds = std::chrono::duration<double>(ended - started_).count();
  // A rate over less than a second says nothing.
  const double rate_seconds = std::max(seconds, 1.0);
  // 12 pictures over 0.4 s show "0.4 s" with 12.0/s, since the rate is taken over at least one
  // second.
  std::printf("summary: %.1f s, %llu pictures composed (%.1f/s)%s\n", seconds,
              static_cast<unsigned long long>(frames_total_),
              static_cast<double>(frames_total_) / rate_seconds,
              g_stop_signal ? ", stopped by a signal" : "");
  if (recording_counter_) {
    recording_counter_->Update();
    std::printf("  recorded %s: %s, %lld pictures\n", options_.record.c_str(),
                FormatBytes(recording_counter_->file_bytes()).c_str(),
                static_cast<long long>(recording_counter_->pictures()));
  }
  if (publishing_) {
    const int64_t sent = sent_meter_.Update();
    const std::string url = ConnectedUrl();
    char sent_text[64];
    if (IsSrtAddress(url)) {
      std::snprintf(sent_text, sizeof(sent_text), "bytes sent not measured over SRT");
    } else {
      // 1,500,000 bytes over 6 s give 2000 kbit/s.
      std::snprintf(sent_text, sizeof(sent_text), "%s sent (%.0f kbit/s)",
                    FormatBytes(sent).c_str(), static_cast<double>(sent) * 8 / 1000 / rate_seconds);
    }
    std::printf("  published to %s: %s, %d reconnections\n",
                url.empty() ? "no server" : MaskStreamKey(url).c_str(), sent_text,
                std::max(0, g_opened_count.load() - 1));
  }
  if (snapshot_written)
    std::printf("  snapshot %s\n", options_.snapshot.c_str());
  std::fflush(stdout);
  return exit_code;
}

}  // namespace broadcast
