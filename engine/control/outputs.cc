// Copyright the Velmora authors.

#include "engine/control/outputs.h"

#include <chrono>
#include <utility>

#include "base/input_file.h"
#include "base/log.h"
#include "base/utf16.h"
#include "engine/control/engine.h"
#include "engine/control/result_codes.h"
#include "engine/output/publish_address.h"
#include "engine/output/srt_connection.h"
#include "engine/output/tls_client.h"

namespace velmora {

namespace {

// The ranges of the setters, as velmora_output.h documents them.
constexpr uint32_t kMinVideoBitRateKbps = 100;
// All ranges are inclusive, as the setters compare with < and >. For example, 100 and 50000 kbit/s
// are accepted and 99 is refused.
constexpr uint32_t kMaxVideoBitRateKbps = 50000;
constexpr uint32_t kMinAudioBitRateKbps = 16;
constexpr uint32_t kMaxAudioBitRateKbps = 320;
constexpr int32_t kMinRecordCrf = 0;
constexpr int32_t kMaxRecordCrf = 51;

// Narrow paths and URLs, as the engine hands them to the C libraries, need at most 1023 bytes
// with their terminator.
constexpr size_t kMaxPathBytes = 1023;

// |text| as UTF-8 when it converts and fits kMaxPathBytes with its terminator.
bool NarrowPath(const char16_t* text, std::string* narrow) {
  // An empty string passes here. SetTlsCaFile refuses it separately, while an empty publish URL is
  // kept as a placeholder.
  return text != nullptr && base::UTF16ToUTF8(base::U16View(text), narrow) &&
         narrow->size() + 1 <= kMaxPathBytes;
}

// True once the output thread of a started chain has returned from its run.
bool RunEnded(const COutputChain& chain) {
  // The zero timeout makes this a poll that returns at once. It never waits for the thread.
  return chain.output() != nullptr && chain.output()->WaitForRunToEnd(std::chrono::milliseconds(0));
}

}  // namespace

// Only a reference is held, so |engine| has to outlive this object.
Outputs::Outputs(Engine& engine) : engine_(engine) {}

Outputs::~Outputs() {
  // Each chain is stopped through Stop before its unique_ptr destroys it, the same path as the
  // exports.
  StopPublish();
  StopRecord();
}

// The values are read when an output's encoders are created. crf is filled in for both modes,
// alongside the bit rate.
OutputFormat Outputs::CurrentFormat(bool average_bitrate) const {
  const EngineFormats& formats = engine_.formats();
  OutputFormat format;
  format.video.output_width = formats.output_width;
  format.video.output_height = formats.output_height;
  format.video.encode_width = formats.encode_width;
  format.video.encode_height = formats.encode_height;
  format.video.frame_rate = formats.frame_rate;
  format.video.keyframe_interval_s = formats.keyframe_interval_s;
  format.video.bitrate_kbps = formats.video_bitrate_kbps;
  format.video.average_bitrate = average_bitrate;
  format.video.crf = formats.record_crf;
  format.audio.sample_rate = formats.sample_rate;
  format.audio.bits_per_sample = formats.bits_per_sample;
  format.audio.channels = formats.channels;
  format.audio.bitrate_kbps = formats.audio_bitrate_kbps;
  return format;
}

COutputChain::Result Outputs::CreateEncoders(COutputChain* chain, bool average_bitrate) {
  Pipeline& pipeline = engine_.pipeline();
  return chain->CreateEncoders(&pipeline.compositor()->ring(), &pipeline.mixer()->ring(),
                               CurrentFormat(average_bitrate));
}

// ---- encoding ----

int32_t Outputs::SetVideoEncodeFormat(int32_t width, int32_t height) {
  engine_.formats().encode_width = width;
  engine_.formats().encode_height = height;
  return width;
}

int32_t Outputs::VideoBitRateFor(bool low, uint32_t type) {
  if (low)
    return 420;
  switch (type) {
    case 0:
      return 640;
    case 1:
      return 880;
    case 2:
      return 1200;
    case 3:
      return 1500;
    default:
      return 880;
  }
}

void Outputs::ApplyVideoBitRate(int32_t kbps) {
  engine_.formats().video_bitrate_kbps = kbps;
  // Only the publishing encoder is retuned. A recording keeps the rate it was created with, and
  // later chains take the stored value through CurrentFormat.
  if (publishing_ && publishing_->video_encoder())
    publishing_->video_encoder()->ChangeBitRate(kbps);
}

int32_t Outputs::SetVideoBitRateType(bool low, uint32_t type) {
  // Returns the chosen rate in kbit/s, while SetVideoBitRateKbps returns a setting code.
  const int32_t kbps = VideoBitRateFor(low, type);
  ApplyVideoBitRate(kbps);
  return kbps;
}

int32_t Outputs::SetVideoBitRateKbps(uint32_t kbps) {
  if (kbps < kMinVideoBitRateKbps || kbps > kMaxVideoBitRateKbps)
    return setting_code::kOutOfRange;
  // Within range the value is at most 50000, so the cast to int32_t keeps it exactly.
  ApplyVideoBitRate(static_cast<int32_t>(kbps));
  return setting_code::kOk;
}

int32_t Outputs::SetAudioBitRateKbps(uint32_t kbps) {
  if (kbps < kMinAudioBitRateKbps || kbps > kMaxAudioBitRateKbps)
    return setting_code::kOutOfRange;
  engine_.formats().audio_bitrate_kbps = static_cast<int32_t>(kbps);
  return setting_code::kOk;
}

int32_t Outputs::SetRecordQuality(int32_t crf) {
  if (crf < kMinRecordCrf || crf > kMaxRecordCrf)
    return setting_code::kOutOfRange;
  engine_.formats().record_crf = crf;
  return setting_code::kOk;
}

int32_t Outputs::SetTlsCaFile(const char16_t* path) {
  // A null path clears the CA file. The stored path reaches the publisher only when StartPublish
  // runs, so a change made during a publish waits for the next one.
  if (path == nullptr) {
    tls_ca_file_.clear();
    return setting_code::kOk;
  }
  std::string narrow;
  if (!NarrowPath(path, &narrow) || narrow.empty())
    return setting_code::kBadPath;
  std::string why;
  // The file is checked now, and its size bounded by kMaxCaFileBytes, so a bad file is refused at
  // this call rather than when the publisher connects.
  if (!base::CheckInputFile(narrow, TlsClient::kMaxCaFileBytes, &why)) {
    // Logs the refused path together with the reason given by CheckInputFile.
    base::Log(base::kLogError, "publish", "the CA file " + narrow + " is refused: " + why);
    return setting_code::kUnreadable;
  }
  tls_ca_file_ = std::move(narrow);
  return setting_code::kOk;
}

// ---- recording ----

int32_t Outputs::StartRecord(const char16_t* path) {
  std::string narrow;
  // A null path is refused here, before any worker is created.
  if (!NarrowPath(path, &narrow))
    return record_code::kBadPath;
  return StartRecordWith(narrow, std::make_unique<CFlvWriteThread>());
}

// Takes the writer from the caller, so a writer other than the default CFlvWriteThread can be
// supplied. A null |recorder| is reported only after the compositor and mixer have been ensured.
int32_t Outputs::StartRecordWith(const std::string& path,
                                 std::unique_ptr<CFlvWriteThread> recorder) {
  // One recording at a time: a running writer keeps its file.
  if (recording_)
    return record_code::kAlreadyRunning;
  CVideoProcessThread* compositor = engine_.pipeline().EnsureCompositor();
  if (!compositor)
    return record_code::kNoCompositor;
  CAudioProcessThread* mixer = engine_.pipeline().EnsureMixer();
  if (!mixer)
    return record_code::kNoMixer;
  if (!recorder)
    return record_code::kNoRecorder;
  // Kept because |recorder| is moved into the chain on the next line, while the file still has to
  // be opened through it.
  CFlvWriteThread* writer = recorder.get();
  auto chain = std::make_unique<COutputChain>(COutputChain::Kind::kRecording, std::move(recorder));
  switch (CreateEncoders(chain.get(), /*average_bitrate=*/false)) {
    case COutputChain::kOk:
      break;
    case COutputChain::kNoVideoEncoder:
      return record_code::kNoVideoEncoder;
    case COutputChain::kNoAudioEncoder:
      return record_code::kNoAudioEncoder;
  }
  // Nothing of the recording stays behind when the file does not open: the chain goes with it.
  if (!writer->OpenFile(path))
    return record_code::kFileNotOpened;
  // The producers start before the chain's encoders and writer. The chain is stored only after
  // every step has succeeded.
  compositor->Start();
  mixer->Start();
  chain->Start();
  recording_ = std::move(chain);
  return record_code::kOk;
}

void Outputs::StopRecord() {
  if (!recording_)
    return;
  // Stop comes before reset so the chain's threads have ended before the chain is destroyed.
  recording_->Stop();  // closes the file
  recording_.reset();
}

int32_t Outputs::RecordError() const {
  if (!recording_ || !recording_->output())
    return 0;
  // Gives 0 both when nothing records and when no write has failed.
  return recording_->output()->output_error();
}

OutputState Outputs::recording_state() const {
  if (!recording_)
    return OutputState::kIdle;
  // A recording whose write failed, or whose thread returned, reports kEnded while its chain is
  // still held. Only StopRecord brings the state back to kIdle.
  return RecordError() != 0 || RunEnded(*recording_) ? OutputState::kEnded : OutputState::kRunning;
}

// ---- publishing ----

bool Outputs::SetRtmpPublishUrl(const char16_t* first,
                                const char16_t* second,
                                const char16_t* third) {
  // Clearing first means three arguments that are null or fail to convert leave an empty list.
  publish_urls_.clear();
  for (const char16_t* url : {first, second, third}) {
    std::string narrow;
    if (NarrowPath(url, &narrow))
      publish_urls_.push_back(std::move(narrow));
  }
  return true;
}

CRtmpProcessThread* Outputs::publisher() const {
  // The publishing chain's output is always the publisher.
  return publishing_ ? static_cast<CRtmpProcessThread*>(publishing_->output()) : nullptr;
}

bool Outputs::UsePublisher(std::unique_ptr<CRtmpProcessThread> publisher) {
  // Refuses to replace an existing chain, so callbacks already registered on its publisher are not
  // lost.
  if (publishing_ || !publisher)
    return false;
  publishing_ =
      std::make_unique<COutputChain>(COutputChain::Kind::kPublishing, std::move(publisher));
  return true;
}

CRtmpProcessThread* Outputs::EnsurePublisher() {
  // std::make_unique reports allocation failure by throwing, so the result here is non-null
  // whenever this returns.
  if (!publishing_)
    UsePublisher(std::make_unique<CRtmpProcessThread>());
  return publisher();
}

OutputState Outputs::publishing_state() const {
  if (!publishing_)
    return OutputState::kIdle;
  // kArmed covers a chain that exists but was never started: one created by a callback
  // registration, or one left when StartPublish found no URL.
  if (!publish_started_)
    return OutputState::kArmed;
  return RunEnded(*publishing_) ? OutputState::kEnded : OutputState::kRunning;
}

bool Outputs::PublishUrlsWellFormed() const {
  bool all = true;
  // Every entry is checked rather than stopping at the first bad one, so each bad entry gets its
  // own log line. With {"", bad}, the log names URL 2.
  for (size_t i = 0; i < publish_urls_.size(); ++i) {
    const std::string& url = publish_urls_[i];
    // The empty string is the list's placeholder for a URL that never connects.
    std::string reason;
    if (url.empty())
      continue;
    std::optional<PublishAddress> address = ParsePublishAddress(url, &reason);
    // An SRT address also has to pass its query options. Other schemes are checked by
    // ParsePublishAddress alone.
    if (address && address->scheme == PublishScheme::kSrt &&
        !ParseSrtOptions(address->query, &reason))
      address.reset();
    if (!address) {
      // Named by its place in the list: a malformed address cannot be told apart from its key,
      // so none of it is quoted.
      base::Log(base::kLogError, "publish",
                "publish URL " + std::to_string(i + 1) + " is refused: " + reason);
      all = false;
    }
  }
  return all;
}

int32_t Outputs::StartPublish() {
  // A publish that runs (or whose thread found no URL and ended) goes on untouched until
  // StopPublish.
  if (publish_started_)
    return publish_code::kOk;
  // Before anything is created or connected.
  if (!PublishUrlsWellFormed())
    return publish_code::kBadAddress;
  CVideoProcessThread* compositor = engine_.pipeline().EnsureCompositor();
  if (!compositor)
    return publish_code::kNoCompositor;
  CAudioProcessThread* mixer = engine_.pipeline().EnsureMixer();
  if (!mixer)
    return publish_code::kNoMixer;
  CRtmpProcessThread* publisher = EnsurePublisher();
  if (!publisher)
    return publish_code::kNoPublisher;
  // Nothing to publish to: nothing starts, the publisher stays armed.
  if (publish_urls_.empty())
    return publish_code::kOk;
  switch (CreateEncoders(publishing_.get(), /*average_bitrate=*/true)) {
    case COutputChain::kOk:
      break;
    case COutputChain::kNoVideoEncoder:
      return publish_code::kNoVideoEncoder;
    case COutputChain::kNoAudioEncoder:
      return publish_code::kNoAudioEncoder;
  }
  // All settings reach the publisher before its chain starts. Later changes to the URLs or the CA
  // file wait for the next start, while mute goes to the running publisher through SetRtmpMute.
  publisher->SetUrls(publish_urls_);
  publisher->SetTlsCaFile(tls_ca_file_);
  publisher->SetMute(muted_);
  publisher->SetAdaptiveBitRate(adaptive_bitrate_);
  // The producers start before the chain, as in StartRecordWith.
  compositor->Start();
  mixer->Start();
  publishing_->Start();
  publish_started_ = true;
  return publish_code::kOk;
}

void Outputs::StopPublish() {
  if (!publishing_)
    return;
  publishing_->Stop();  // deletes the publisher and its callbacks
  publishing_.reset();
  // The URLs, the CA file, the mute flag and the adaptive bit-rate flag are kept for the next
  // StartPublish.
  publish_started_ = false;
}

void Outputs::SetRtmpMute(bool mute) {
  // Kept even with no publisher, so StartPublish can apply it later.
  muted_ = mute;
  if (CRtmpProcessThread* running = publisher())
    running->SetMute(mute);
}

void Outputs::RegUrlChangeFunc(CRtmpProcessThread::UrlChangeCallback callback) {
  if (!callback)
    return;
  // The publisher is created unstarted when there is none, so a callback registered before
  // StartPublish is kept for it. StopPublish deletes it, so a new registration is needed after a
  // stop.
  if (CRtmpProcessThread* armed = EnsurePublisher())
    armed->SetUrlChangeCallback(callback);
}

void Outputs::RegSignalFunc(CRtmpProcessThread::SignalCallback callback) {
  if (!callback)
    return;
  // Same pattern as RegUrlChangeFunc: the armed publisher holds the callback until StopPublish.
  if (CRtmpProcessThread* armed = EnsurePublisher())
    armed->SetSignalCallback(callback);
}

void Outputs::OpenUrlFunc(CRtmpProcessThread::OpenUrlCallback callback) {
  if (!callback)
    return;
  // Same pattern as RegUrlChangeFunc: the armed publisher holds the callback until StopPublish.
  if (CRtmpProcessThread* armed = EnsurePublisher())
    armed->SetOpenUrlCallback(callback);
}

}  // namespace velmora
