// Copyright the Velmora authors.
// CH264Encoder on x264: the parameter table, SPS/PPS capture, length-prefixed access units, key
// frames on request, picture times carried through x264's frame threads.

#include "engine/encode/h264_encoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// NAL unit types of a length-prefixed access unit; empty when the lengths do not tile it.
std::vector<int> NalTypes(const uint8_t* unit, int size) {
  std::vector<int> types;
  int pos = 0;
  while (pos + 4 <= size) {
    int length = (unit[pos] << 24) | (unit[pos + 1] << 16) | (unit[pos + 2] << 8) | unit[pos + 3];
    if (length <= 0 || pos + 4 + length > size)
      return {};
    types.push_back(unit[pos + 4] & 0x1F);
    pos += 4 + length;
  }
  if (pos != size)
    return {};
  return types;
}

std::vector<uint8_t> Picture(int width, int height, int seed) {
  std::vector<uint8_t> i420(static_cast<size_t>(width) * height * 3 / 2);
  for (size_t i = 0; i < i420.size(); ++i)
    i420[i] = static_cast<uint8_t>((i * 13 + seed) >> 3);
  return i420;
}

TEST(H264EncoderTest, OpensWithTheLiveParameterSet) {
  CH264Encoder encoder;
  ASSERT_FALSE(encoder.is_open());
  ASSERT_EQ(encoder.Open(480, 360, 880, 15, true), 0);
  const x264_param_t& p = encoder.params();
  EXPECT_EQ(p.i_width, 480);
  EXPECT_EQ(p.i_height, 360);
  EXPECT_EQ(p.i_frame_reference, 4);
  EXPECT_EQ(p.i_keyint_max, 100);
  EXPECT_EQ(p.i_keyint_min, 25);
  EXPECT_EQ(p.i_scenecut_threshold, 40);
  EXPECT_EQ(p.i_bframe, 0);
  EXPECT_EQ(p.b_cabac, 1);
  EXPECT_EQ(p.b_sliced_threads, 0);
  EXPECT_EQ(p.i_fps_num, 15u);
  EXPECT_EQ(p.i_timebase_den, 12u);
  EXPECT_EQ(p.b_repeat_headers, 0);
  EXPECT_EQ(p.b_annexb, 0);
  EXPECT_EQ(p.analyse.i_me_method, X264_ME_DIA);
  EXPECT_EQ(p.analyse.i_subpel_refine, 4);
  EXPECT_EQ(p.analyse.i_trellis, 1);
  EXPECT_EQ(p.rc.i_rc_method, X264_RC_ABR);
  EXPECT_EQ(p.rc.i_bitrate, 880);
  EXPECT_EQ(p.rc.i_vbv_max_bitrate, 880);
  EXPECT_EQ(p.rc.i_vbv_buffer_size, 880);
  EXPECT_EQ(p.rc.i_qp_min, 15);
  EXPECT_EQ(p.rc.i_qp_step, 4);
  // SPS and PPS without start code or length: NAL header first, Main profile (77).
  ASSERT_GE(encoder.sps().size(), 4u);
  EXPECT_EQ(encoder.sps()[0] & 0x1F, 7);
  EXPECT_EQ(encoder.sps()[1], 77);
  ASSERT_FALSE(encoder.pps().empty());
  EXPECT_EQ(encoder.pps()[0] & 0x1F, 8);

  ASSERT_EQ(encoder.Open(320, 240, 880, 30, false), 0);  // re-open for recording
  EXPECT_EQ(encoder.params().rc.i_rc_method, X264_RC_CRF);
  EXPECT_FLOAT_EQ(encoder.params().rc.f_rf_constant, 20.0f);
  encoder.Close();
  EXPECT_FALSE(encoder.is_open());
  EXPECT_TRUE(encoder.sps().empty());
}

TEST(H264EncoderTest, RefusedParametersAndClosedEncoder) {
  CH264Encoder encoder;
  EXPECT_EQ(encoder.Open(0, 0, 880, 15, true), -1);
  EXPECT_EQ(encoder.Open(481, 360, 880, 15, true), -1);  // 4:2:0 needs even sizes
  std::vector<uint8_t> picture = Picture(16, 16, 0);
  CPacketBuffer out;
  int size = 7;
  bool key = true;
  EXPECT_EQ(encoder.Encode(picture.data(), &out, &size, &key, false, nullptr), -1);
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(key);
}

TEST(H264EncoderTest, KeyFramesOnRequestAndTimesOfThePicturesOut) {
  for (bool no_forced : {false, true}) {
    CH264Encoder encoder;
    ASSERT_EQ(encoder.Open(160, 120, 300, 15, true), 0);
    CPacketBuffer out;
    std::vector<std::pair<uint32_t, bool>> units;  // time, key
    for (int i = 0; i < 40; ++i) {
      std::vector<uint8_t> picture = Picture(160, 120, i);
      int size = 0;
      bool key = (i == 0 || i == 30);
      uint32_t t = 5000 + 66 * i;
      if (encoder.Encode(picture.data(), &out, &size, &key, no_forced, &t) != 0)
        continue;
      ASSERT_GT(size, 0);
      ASSERT_GE(out.capacity(), static_cast<size_t>(size));  // grown to what x264 gave
      std::vector<int> types = NalTypes(out.Packet(size).data, size);
      ASSERT_FALSE(types.empty()) << "unit " << units.size() << " is not length-prefixed";
      bool has_idr_slice = false;
      for (int type : types)
        has_idr_slice |= type == 5;
      EXPECT_EQ(has_idr_slice, key);
      units.push_back({t, key});
    }
    ASSERT_GE(units.size(), 35u);  // x264's frame threads may hold back a few pictures
    for (size_t i = 0; i < units.size(); ++i) {
      // Times are those of the pictures in order, whatever x264 held back.
      EXPECT_EQ(units[i].first, 5000 + 66 * i);
      bool expected_key = i == 0 || (i == 30 && !no_forced);
      EXPECT_EQ(units[i].second, expected_key) << "unit " << i << ", no_forced " << no_forced;
    }
  }
}

}  // namespace
