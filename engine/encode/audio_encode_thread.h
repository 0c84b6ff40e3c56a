// Copyright the Velmora authors.
// CAudioEncodeThread: the audio encoder loop (CEncoderLoop). Takes mixed PCM blocks from the
// mixer's ring in place, encodes each with its AAC encoder and offers every access unit to its
// sinks, stamped with the time its sound started: the encoder's own presentation time of the unit
// (which counts its priming and its delay), placed against the time of the block being encoded.
// A sound that starts at time T in the blocks then decodes at T, though FLV carries no priming
// count. An encoder that does not report presentation times (HE-AAC) has its units stamped with
// the time of the block that completed them. The encoder is chosen once, in the
// constructor: HE-AAC when libaacplusvix.so can be loaded, AAC-LC otherwise. Draining hands on
// the blocks still in the ring, then the units the encoder holds back.
//
// Owns the encoder and its output buffer. Constructed and started on the owner's thread.

#ifndef ENGINE_ENCODE_AUDIO_ENCODE_THREAD_H_
#define ENGINE_ENCODE_AUDIO_ENCODE_THREAD_H_

#include <memory>
#include <string>
#include <vector>

#include "engine/encode/aac_plus_encoder.h"
#include "engine/encode/audio_encoder.h"
#include "engine/encode/encoder_loop.h"

struct AudioEncodeFormat {
  int sample_rate = 44100;
  int bits_per_sample = 16;
  int channels = 2;
  int bitrate_kbps = 32;
};

class CAudioEncodeThread : public CEncoderLoop {
 public:
  // Chooses and opens the encoder for |format|, reading |ring| (|max_age_ms| 0: blocks of any
  // age) and delivering to |sinks|. |aacplus_library| is the HE-AAC library's bare file name
  // (tests pass variants of the stand-in).
  CAudioEncodeThread(CFrameRing* ring,
                     std::vector<IPacketSink*> sinks,
                     const AudioEncodeFormat& format,
                     const std::string& aacplus_library = kAacPlusLibraryName,
                     uint32_t max_age_ms = kMaxItemAgeMs);
  ~CAudioEncodeThread() override;

  // The stream description for the outputs: false, false and 0 without an encoder.
  bool UsesSbr() const { return encoder_ && encoder_->UsesSbr(); }
  bool SecondCapability() const { return encoder_ && encoder_->SecondCapability(); }
  int MaxOutputBytes() const { return encoder_ ? encoder_->MaxOutputBytes() : 0; }
  IAudioEncoder* encoder() const { return encoder_.get(); }
  // True when the chosen encoder opened for the format (the constructor opens it).
  bool is_open() const { return open_; }

 protected:
  bool Open() override;
  bool EncodeOne(Item& item, bool draining) override;
  void Drain() override;
  bool Push(IPacketSink* sink, const Unit& unit) override;

 private:
  // Hands out the units the encoder has ready, each stamped by UnitTime, or |block_ms| when the
  // encoder tells no presentation time. False when a sink gave one up.
  bool DeliverReady(int bytes, uint32_t block_ms, bool draining);
  // The time of the unit the encoder handed out last, from its presentation time against the
  // last block given (anchor_ms_, anchor_frames_); wrap-safe. False when the encoder does not
  // report presentation times.
  bool UnitTime(uint32_t* timestamp_ms);

  const AudioEncodeFormat format_;
  std::unique_ptr<IAudioEncoder> encoder_;  // used by the loop only after construction
  bool open_ = false;

  // Loop thread only.
  CPacketBuffer output_;
  uint32_t last_unit_timestamp_ = 0;
  int64_t fed_sample_frames_ = 0;  // sample frames given to the encoder since it opened
  uint32_t anchor_ms_ = 0;         // time of the last block given
  int64_t anchor_frames_ = 0;      // sample frames given before that block
};

#endif  // ENGINE_ENCODE_AUDIO_ENCODE_THREAD_H_
