// Copyright the Velmora authors.
// CAudioEncodeThread: reads mixed PCM blocks from the mixer (through an IFrameReader), encodes
// each with its AAC encoder and offers every access unit, with the time of the block that
// completed it, to its sinks: first the recorder, then the publisher. The encoder is chosen once,
// in the constructor: HE-AAC when libaacplusvix.so can be loaded, AAC-LC otherwise.
//
// After Stop, Run drains: the blocks still in the ring, then the units the encoder holds back,
// are handed on (bounded), so an output stopped after its encoders gets all the mixed sound.
//
// Owns the reader and the encoder; the sinks are not owned and outlive the thread's run.
// Constructed, attached and started on the host's thread; Run on the worker thread.

#ifndef ENGINE_ENCODE_AUDIO_ENCODE_THREAD_H_
#define ENGINE_ENCODE_AUDIO_ENCODE_THREAD_H_

#include <atomic>
#include <memory>
#include <string>

#include "base/simple_thread.h"
#include "engine/encode/aac_plus_encoder.h"
#include "engine/encode/audio_encoder.h"
#include "engine/encode/frame_reader.h"
#include "engine/encode/packet_sink.h"

class CAudioEncodeThread : public base::SimpleThread {
 public:
  // Chooses and opens the encoder for the given format. |aacplus_library| is the HE-AAC library's
  // bare file name (tests pass variants of the stand-in).
  CAudioEncodeThread(std::unique_ptr<IFrameReader> reader,
                     int sample_rate,
                     int bits_per_sample,
                     int channels,
                     int bitrate_kbps,
                     const std::string& aacplus_library = kAacPlusLibraryName);
  ~CAudioEncodeThread() override;

  void AttachPublisher(IPacketSink* publisher) { publisher_.store(publisher); }
  void AttachRecorder(IPacketSink* recorder) { recorder_.store(recorder); }

  // The stream description for the outputs: false, false and 0 without an encoder.
  bool UsesSbr() const { return encoder_ && encoder_->UsesSbr(); }
  bool SecondCapability() const { return encoder_ && encoder_->SecondCapability(); }
  int MaxOutputBytes() const { return encoder_ ? encoder_->MaxOutputBytes() : 0; }
  IAudioEncoder* encoder() const { return encoder_.get(); }
  // True when the chosen encoder opened for the format (the constructor opens it).
  bool is_open() const { return open_; }

 protected:
  void Run() override;

 private:
  // Offers |packet| to the recorder, then the publisher; false when one gave up.
  bool Deliver(const MediaPacket& packet, uint32_t timestamp, bool draining);

  std::unique_ptr<IFrameReader> reader_;
  std::atomic<IPacketSink*> publisher_{nullptr};
  std::atomic<IPacketSink*> recorder_{nullptr};
  std::unique_ptr<IAudioEncoder> encoder_;  // used by Run only after construction
  bool open_ = false;
  const int sample_rate_;
  const int bits_per_sample_;
  const int channels_;
  const int bitrate_kbps_;
};

#endif  // ENGINE_ENCODE_AUDIO_ENCODE_THREAD_H_
