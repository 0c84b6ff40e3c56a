// Copyright the Velmora authors.
// Decoding a sound file (or the sound of a film) into 16-bit interleaved PCM with CMediaGraph,
// as fast as it decodes: whole into memory for sound effects, and the checks that a file can be
// played at all for the music and effect plug-ins' creation.

#ifndef PLUGINS_MEDIA_PCM_DECODER_H_
#define PLUGINS_MEDIA_PCM_DECODER_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace media {

// The longest sound decoded whole: effects are short; anything longer is refused.
constexpr int kMaxWholeSeconds = 300;
// The largest file decoded whole: 300 s of uncompressed 48 kHz 24-bit sound in 5.1 is 259 MB.
constexpr uint64_t kMaxWholeFileBytes = uint64_t{256} << 20;

// Decodes all of |path| (UTF-8 path or address) at |sample_rate| and |channels| into |pcm|.
// False with the reason in |why| (no such file, no sound in it, undecodable, too long).
bool DecodeWholeFile(const std::string& path,
                     int sample_rate,
                     int channels,
                     std::vector<uint8_t>* pcm,
                     std::string* why);

// Whether |path| opens and holds sound; the reason in |why| when not.
bool HasPlayableSound(const std::string& path, std::string* why);

}  // namespace media

#endif  // PLUGINS_MEDIA_PCM_DECODER_H_
