// Copyright the Velmora authors.
// What a player finds in an FLV file, read with libavformat and decoded with libavcodec: the tags
// in file order with their times, every picture's time and mean brightness, the sound placed at
// each packet's time (as a player reading FLV places it), where each burst of sound begins, and
// whatever the decoders complained about. For the timeline tests, which judge media time in the
// files, never wall time.

#ifndef TESTS_TIMELINE_DECODED_MEDIA_H_
#define TESTS_TIMELINE_DECODED_MEDIA_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace timeline_test {

struct Tag {
  bool video = false;
  int64_t ms = 0;  // the tag's time (decode time for pictures)
};

struct Picture {
  int64_t ms = 0;   // presentation time
  double luma = 0;  // mean of the luma plane, 0 to 255
};

struct DecodedMedia {
  bool opened = false;
  std::vector<std::string> errors;  // the demuxer's and decoders' error messages
  std::vector<Tag> tags;            // media tags in file order
  std::vector<Picture> pictures;    // decoded, in presentation order
  int sample_rate = 0;
  int64_t sound_samples = 0;  // decoded sample frames
  // Onsets of sound bursts (a sample above a quarter of full scale after 100 ms of quiet), in
  // milliseconds (fractions kept).
  std::vector<double> burst_onsets_ms;

  double sound_end_ms = 0;  // where the last decoded sound frame ends

  // The earliest and the latest media tag time.
  int64_t FirstMs() const;
  int64_t LastMs() const;
};

// The sync source's white pictures in |media| (each the first bright picture after a dark one),
// in milliseconds.
std::vector<double> WhitePictureTimes(const DecodedMedia& media);
// The span in which both streams have tags, less 50 ms at each end (a copy that starts at a
// reconnection may hold sound before its first key frame's picture, or the reverse; a run ends
// with one stream a little longer than the other): [first, second] in milliseconds.
std::pair<double, double> BothStreamsSpan(const DecodedMedia& media);

struct SyncOffset {
  double white_ms;   // the white picture's time
  double offset_ms;  // the onset of the nearest burst less that (positive: sound after picture)
};
// The sync source's offsets, for each white picture within BothStreamsSpan.
std::vector<SyncOffset> SyncOffsets(const DecodedMedia& media);
// The burst onset or white picture nearest to |t| in |times| (a huge value when there is none).
double Nearest(const std::vector<double>& times, double t);

// Reads and decodes |path| whole (opened stays false when it cannot be read).
DecodedMedia Decode(const std::string& path);

}  // namespace timeline_test

#endif  // TESTS_TIMELINE_DECODED_MEDIA_H_
