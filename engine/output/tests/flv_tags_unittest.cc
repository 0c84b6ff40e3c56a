// Copyright the Velmora authors.
// Byte-exact checks of every FLV byte builder.

#include "engine/output/flv_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies a written range into a vector so that EXPECT_EQ compares whole byte strings and prints
// both sides on a mismatch.
std::vector<uint8_t> Bytes(const uint8_t* begin, const uint8_t* end) {
  return std::vector<uint8_t>(begin, end);
}

// AMF0 double of a small integer, most significant byte first.
std::vector<uint8_t> Double(double value) {
  // Takes the IEEE 754 bits of the value and emits them high byte first. Only the eight payload
  // bytes come out, because the 0x00 number marker before them is pushed by the caller. For 480
  // this gives 40 7E 00 00 00 00 00 00.
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  std::vector<uint8_t> out;
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(bits >> shift));
  return out;
}

void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& more) {
  out->insert(out->end(), more.begin(), more.end());
}

void AppendText(std::vector<uint8_t>* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
}

// Builds the expected AMF0 property list. Each name is a big-endian 16-bit length plus its text,
// numbers follow a 0x00 marker, the codec id is a 0x02 string of length 4, and 00 00 09 ends the
// object: 16 + 17 + 20 + 21 + 3 = 77 bytes.
std::vector<uint8_t> Properties(int width, int height, int rate) {
  std::vector<uint8_t> p;
  p.insert(p.end(), {0x00, 0x05});
  AppendText(&p, "width");
  p.push_back(0x00);
  Append(&p, Double(width));
  p.insert(p.end(), {0x00, 0x06});
  AppendText(&p, "height");
  p.push_back(0x00);
  Append(&p, Double(height));
  p.insert(p.end(), {0x00, 0x09});
  AppendText(&p, "framerate");
  p.push_back(0x00);
  Append(&p, Double(rate));
  p.insert(p.end(), {0x00, 0x0C});
  AppendText(&p, "videocodecid");
  p.insert(p.end(), {0x02, 0x00, 0x04});
  AppendText(&p, "avc1");
  p.insert(p.end(), {0x00, 0x00, 0x09});
  return p;
}

TEST(FlvTagsTest, FileHeader) {
  uint8_t out[16];
  // The 9-byte header (signature, version 1, flags 0x05 for audio and video, header size 9) is
  // followed by a zero first previous-tag size, so the writer returns out + 13.
  EXPECT_EQ(flv::WriteFileHeader(out), out + 13);
  EXPECT_EQ(Bytes(out, out + 13), (std::vector<uint8_t>{0x46, 0x4C, 0x56, 0x01, 0x05, 0x00, 0x00,
                                                        0x00, 0x09, 0x00, 0x00, 0x00, 0x00}));
}

TEST(FlvTagsTest, TagHeaderCarriesExtendedTimestampByte) {
  struct Case {
    uint8_t type;
    uint32_t size;
    uint32_t time;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {9, 91, 0, {0x09, 0x00, 0x00, 0x5B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {8, 0x123456, 0x00ABCDEF, {0x08, 0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF, 0x00, 0, 0, 0}},
      // 2^24 ms and beyond: bits 31..24 go to the extended byte after the lower 24 bits.
      {18, 1, 0x01000000, {0x12, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0, 0, 0}},
      {9, 5, 0xFEDCBA98, {0x09, 0x00, 0x00, 0x05, 0xDC, 0xBA, 0x98, 0xFE, 0, 0, 0}},
  };
  // Each header is the type, a 24-bit size, the low 24 timestamp bits, the timestamp's top byte
  // and a zero 3-byte stream id. For 0xFEDCBA98 the timestamp bytes are DC BA 98 and then FE.
  for (const Case& c : cases) {
    uint8_t out[11];
    EXPECT_EQ(flv::WriteTagHeader(out, c.type, c.size, c.time), out + 11);
    EXPECT_EQ(Bytes(out, out + 11), c.expected) << "time " << c.time;
  }
}

TEST(FlvTagsTest, PrefixesAndTrailer) {
  uint8_t out[8];
  // 0x17 holds frame type 1 (key frame) in the high nibble and codec 7 (AVC) in the low one. 01
  // marks coded pictures, and three zero bytes give the composition time.
  EXPECT_EQ(flv::WriteVideoPrefix(out, true), out + 5);
  EXPECT_EQ(Bytes(out, out + 5), (std::vector<uint8_t>{0x17, 0x01, 0x00, 0x00, 0x00}));
  // The buffer is reused: an inter picture changes only the frame-type nibble, to 2.
  flv::WriteVideoPrefix(out, false);
  EXPECT_EQ(Bytes(out, out + 5), (std::vector<uint8_t>{0x27, 0x01, 0x00, 0x00, 0x00}));
  // 0xAF packs AAC, 44 kHz, 16-bit and stereo; 01 marks raw AAC data rather than a sequence
  // header.
  EXPECT_EQ(flv::WriteAudioPrefix(out), out + 2);
  EXPECT_EQ(Bytes(out, out + 2), (std::vector<uint8_t>{0xAF, 0x01}));
  // 102 is an 11-byte tag header plus a 91-byte script body, written big-endian.
  EXPECT_EQ(flv::WriteUint32(out, 102), out + 4);
  EXPECT_EQ(Bytes(out, out + 4), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x66}));
}

TEST(FlvTagsTest, AvcSequenceHeader) {
  const uint8_t sps[] = {0x67, 0x4D, 0x40, 0x1E, 0xAB, 0xCD};
  const uint8_t pps[] = {0x68, 0xEE, 0x3C, 0x80};
  uint8_t out[64];
  // Layout: the 5-byte prefix with packet type 00, version 1, SPS bytes 1 to 3 as profile,
  // compatibility and level, FF for 4-byte lengths, E1 for one SPS, its 2-byte length and bytes,
  // then one PPS with its 2-byte length. Here 16 + 6 + 4 = 26 bytes, one more than the 25-byte
  // area tried below.
  uint8_t* end = flv::BuildAvcSequenceHeader(out, sizeof(out), sps, 6, pps, 4);
  ASSERT_EQ(end, out + 16 + 6 + 4);
  EXPECT_EQ(Bytes(out, end),
            (std::vector<uint8_t>{0x17, 0x00, 0x00, 0x00, 0x00, 0x01, 0x4D, 0x40, 0x1E,
                                  0xFF, 0xE1, 0x00, 0x06, 0x67, 0x4D, 0x40, 0x1E, 0xAB,
                                  0xCD, 0x01, 0x00, 0x04, 0x68, 0xEE, 0x3C, 0x80}));
  // Too small an area, or an SPS without profile and level bytes: nothing written.
  EXPECT_EQ(flv::BuildAvcSequenceHeader(out, 25, sps, 6, pps, 4), nullptr);
  // A 3-byte SPS has no level byte at index 3.
  EXPECT_EQ(flv::BuildAvcSequenceHeader(out, sizeof(out), sps, 3, pps, 4), nullptr);
  EXPECT_EQ(flv::BuildAvcSequenceHeader(out, sizeof(out), nullptr, 6, pps, 4), nullptr);
}

TEST(FlvTagsTest, AacSequenceHeaders) {
  struct Case {
    int rate;
    int channels;
    bool sbr;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {44100, 2, false, {0xAF, 0x00, 0x12, 0x10}},
      {44100, 2, true, {0xAF, 0x00, 0x13, 0x90, 0x56, 0xE5, 0xA0}},
      {48000, 2, true, {0xAF, 0x00, 0x13, 0x10, 0x56, 0xE5, 0x98}},
      {48000, 1, false, {0xAF, 0x00, 0x11, 0x88}},
      {22050, 2, true, {0xAF, 0x00, 0x15, 0x10, 0x56, 0xE5, 0xB8}},
      {32000, 1, true, {0xAF, 0x00, 0x14, 0x08, 0x56, 0xE5, 0xA8}},
      {8000, 1, false, {0xAF, 0x00, 0x15, 0x88}},
      {96000, 2, false, {0xAF, 0x00, 0x10, 0x10}},
      // Unlisted rates are described as 44100 Hz.
      {12345, 2, false, {0xAF, 0x00, 0x12, 0x10}},
      {12345, 2, true, {0xAF, 0x00, 0x13, 0x90, 0x56, 0xE5, 0xA0}},
  };
  for (const Case& c : cases) {
    uint8_t out[8];
    // Worked example for 44100 Hz stereo without SBR: object type 2 in 5 bits, sampling index 4 in
    // 4 bits, channel count 2 in 4 bits and three zero bits give 00010 0100 0010 000, which is 12
    // 10.
    uint8_t* end = flv::BuildAacSequenceHeader(out, c.rate, c.channels, c.sbr);
    EXPECT_EQ(Bytes(out, end), c.expected) << c.rate << " Hz, sbr " << c.sbr;
  }
  uint8_t extension = 0;
  // With SBR the index for 48000 Hz is 6 instead of 3, and the extension byte comes back through
  // the pointer. Without SBR a null pointer is passed.
  EXPECT_EQ(flv::AacSamplingIndex(48000, true, &extension), 6);
  EXPECT_EQ(extension, 0x98);
  EXPECT_EQ(flv::AacSamplingIndex(48000, false, nullptr), 3);
}

TEST(FlvTagsTest, FileMetadataDefaultSettings) {
  uint8_t out[128];
  uint8_t* end = flv::BuildFileMetadata(out, 480, 360, 15);
  // 91 bytes: the 0x02 string marker, a 2-byte length and onMetaData (13), the 0x03 object marker,
  // then 77 property bytes. The last check starts at 14 + 7, past the name width, so it lands on
  // that property's number marker.
  ASSERT_EQ(end - out, 91);
  std::vector<uint8_t> expected = {0x02, 0x00, 0x0A};
  AppendText(&expected, "onMetaData");
  expected.push_back(0x03);
  Append(&expected, Properties(480, 360, 15));
  EXPECT_EQ(Bytes(out, end), expected);
  // Width 480 as an AMF0 double: 0x407E000000000000.
  EXPECT_EQ(Bytes(out + 14 + 7, out + 14 + 7 + 9),
            (std::vector<uint8_t>{0x00, 0x40, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(FlvTagsTest, StreamMetadata) {
  uint8_t out[160];
  uint8_t* end = flv::BuildStreamMetadata(out, 1280, 720, 30);
  // 111 bytes: two AMF0 strings (16 and 13 bytes), the ECMA array marker 0x08 with a 4-byte count
  // of 4, then the same 77 property bytes.
  ASSERT_EQ(end - out, 111);
  std::vector<uint8_t> expected = {0x02, 0x00, 0x0D};
  AppendText(&expected, "@setDataFrame");
  expected.insert(expected.end(), {0x02, 0x00, 0x0A});
  AppendText(&expected, "onMetaData");
  expected.insert(expected.end(), {0x08, 0x00, 0x00, 0x00, 0x04});
  Append(&expected, Properties(1280, 720, 30));
  EXPECT_EQ(Bytes(out, end), expected);
}

}  // namespace
