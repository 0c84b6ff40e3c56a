// Copyright the Velmora authors.
// Test helper: splits an FLV file into its tags and checks the framing on the way.

#ifndef ENGINE_TESTING_FLV_FILE_READER_H_
#define ENGINE_TESTING_FLV_FILE_READER_H_

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace flv_test {

struct Tag {
  uint8_t type = 0;
  uint32_t timestamp = 0;
  std::vector<uint8_t> body;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i)
    v = (v << 8) | p[i];
  return v;
}

// Parses whole tags after the 13-byte file header. |error| receives the first framing fault
// (a previous tag size that disagrees, a non-zero stream id); a torn last tag just ends the list.
inline std::vector<Tag> ParseTags(const std::vector<uint8_t>& file, std::string* error) {
  std::vector<Tag> tags;
  size_t pos = 13;
  while (pos + 11 <= file.size()) {
    const uint8_t* p = file.data() + pos;
    uint32_t size = Be(p + 1, 3);
    if (pos + 11 + size + 4 > file.size())
      break;
    Tag tag;
    tag.type = p[0];
    tag.timestamp = Be(p + 4, 3) | (static_cast<uint32_t>(p[7]) << 24);
    if (Be(p + 8, 3) != 0 && error && error->empty())
      *error = "stream id not 0";
    tag.body.assign(p + 11, p + 11 + size);
    if (Be(p + 11 + size, 4) != size + 11 && error && error->empty())
      *error = "previous tag size mismatch at " + std::to_string(pos);
    tags.push_back(std::move(tag));
    pos += 11 + size + 4;
  }
  return tags;
}

}  // namespace flv_test

#endif  // ENGINE_TESTING_FLV_FILE_READER_H_
