// Copyright the Velmora authors.

#include "plugins/capture/audio_graph.h"

#include "base/tick_count.h"

namespace capture {

namespace {

// The converter list handed to BuildCommon through BuildSteps; the format argument is ignored, so
// every connected format gets the same single audioconvert element.
std::vector<const char*> AudioConverters(const GstCaps* /*format*/) {
  return {"audioconvert"};
}

// GStreamer's name of little-endian integer PCM of |bits|; null for depths it has no name for.
const char* PcmFormat(int bits) {
  // 8-bit PCM is named as unsigned (U8), while the wider depths are signed little-endian; any
  // other depth gives null, and ApplyFormat then requests nothing.
  switch (bits) {
    case 8:
      return "U8";
    case 16:
      return "S16LE";
    case 24:
      return "S24LE";
    case 32:
      return "S32LE";
    default:
      return nullptr;
  }
}

}  // namespace

void AudioBlockStore::BufferCB(const uint8_t* data, int length, uint32_t captured_ago_ms) {
  if (data == nullptr)
    return;
  // The arrival tick is stored with relaxed ordering, so readers get only that value, with no
  // ordering against the block put below.
  const uint32_t arrival = base::TickCount();
  last_arrival_ms_.store(arrival, std::memory_order_relaxed);
  // The pulls find blocks by newer stamps: each after the one before (a wrapping difference).
  uint32_t taken = arrival - captured_ago_ms;
  // Keeps stamps strictly increasing: with a last stamp of 4970 and a buffer arriving at 5000 that
  // was captured 40 ms ago (4960), the signed difference -10 is not positive, so the buffer gets
  // 4971. The signed cast keeps this right across a tick-count wrap.
  if (stamped_ && static_cast<int32_t>(taken - last_stamp_ms_) <= 0)
    taken = last_stamp_ms_ + 1;
  // stamped_ lets the first buffer keep its computed stamp, since last_stamp_ms_ holds no real
  // stamp before then.
  stamped_ = true;
  last_stamp_ms_ = taken;
  timestamp_marker_.Step();
  blocks_.Put(taken, data, length);
}

// grabber_callback() hands back the store just given to DSGraph, so the downcast always finds an
// AudioBlockStore.
DSAudioGraph::DSAudioGraph()
    : DSGraph(std::make_unique<AudioBlockStore>()),
      block_store_(static_cast<AudioBlockStore*>(grabber_callback())) {}

void DSAudioGraph::ApplyFormat() {
  CaptureSource* bound = source();
  // With no bound source or no device object, nothing is requested and the device keeps its own
  // format.
  if (bound == nullptr || device_ == nullptr)
    return;
  const int bits = device_->bits_per_sample;
  const int channels = device_->channels;
  const int rate = static_cast<int>(device_->sample_rate);
  const char* pcm = PcmFormat(bits);
  if (pcm == nullptr || channels <= 0 || rate <= 0)
    return;  // no capability can match; the device keeps its own format
  // For 16 bits, 2 channels and 48000 Hz this asks for audio/x-raw, S16LE, interleaved, rate
  // 48000, channels 2.
  gst::StructurePtr wanted(gst_structure_new("audio/x-raw", "format", G_TYPE_STRING, pcm, "layout",
                                             G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, rate,
                                             "channels", G_TYPE_INT, channels, nullptr));
  const GstCaps* caps = bound->capabilities();
  const guint n = gst_caps_get_size(caps);
  // Each raw-audio capability that can intersect the wanted format repeats the buffer suggestion
  // and SetFormat with the same arguments; the loop does not stop at the first match.
  for (guint i = 0; i < n; ++i) {
    const GstStructure* capability = gst_caps_get_structure(caps, i);
    if (!gst_structure_has_name(capability, "audio/x-raw") ||
        !gst_structure_can_intersect(wanted.get(), capability))
      continue;
    bound->SuggestBufferFrames(AudioBlockStore::kFramesPerBuffer, rate);
    bound->SetFormat(wanted.get());
  }
}

int DSAudioGraph::Build() {
  // The earlier graph goes first, so the format and the new build start from a bare graph.
  TearDown();
  ApplyFormat();
  gst::CapsPtr accepted(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE",
                                            "layout", G_TYPE_STRING, "interleaved", nullptr));
  // The grabber accepts only S16LE interleaved; rate and channels stay open, so the connection
  // decides them.
  BuildSteps steps{accepted.get(), &AudioConverters, true, DSGrabberCallback::kBufferMode};
  gst::CapsPtr connected;
  if (BuildCommon(steps, &connected) != 0)
    return -1;
  int rate = 0;
  int channels = 0;
  // A connection with no structure, or a first structure lacking rate or channels, fails the
  // build.
  if (gst_caps_get_size(connected.get()) == 0)
    return -1;
  const GstStructure* s = gst_caps_get_structure(connected.get(), 0);
  if (!gst_structure_get_int(s, "rate", &rate) || !gst_structure_get_int(s, "channels", &channels))
    return -1;
  if (device_ != nullptr) {
    device_->sample_rate = static_cast<uint32_t>(rate);
    // Fixed at 16 because the accepted caps allow only S16LE.
    device_->bits_per_sample = 16;
    device_->channels = static_cast<uint16_t>(channels);
  }
  return 0;
}

}  // namespace capture
