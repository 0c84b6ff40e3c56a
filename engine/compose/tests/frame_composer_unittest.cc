// Copyright the Velmora authors.
// The frame composer on plain buffers: storing, scaling, picture-in-picture placement, blending.
// The overlays are off here (no logo, no calendar time for the date); overlays_unittest.cc has
// them.

#include "engine/compose/frame_composer.h"

#include <gtest/gtest.h>

#include "engine/compose/overlay_clock.h"
#include "engine/compose/tests/scale_reference.h"

#include <cstdint>
#include <vector>

namespace {

// Output size; the picture-in-picture used below, 240 x 180, is half of it on each side.
constexpr int kW = 480, kH = 360;

std::vector<uint8_t> Picture(int width, int height, int bits, uint32_t seed) {
  // Rows rounded up to 4 bytes: 642 pixels at 24 bits give (15408 + 31) / 32 x 4 = 1928 bytes
  // against 1926 packed, while 480 pixels give exactly 1440. Different seeds give different byte
  // patterns.
  const int stride = ((width * bits + 31) / 32) * 4;
  std::vector<uint8_t> p(static_cast<size_t>(stride) * height);
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<uint8_t>(i * 7 + seed * 13);
  return p;
}

// Packed rows with no padding; the size of |pixel| sets the depth, three bytes for 24 bits and
// four for 32.
std::vector<uint8_t> Solid(int width, int height, std::vector<uint8_t> pixel) {
  std::vector<uint8_t> p;
  for (int i = 0; i < width * height; ++i)
    p.insert(p.end(), pixel.begin(), pixel.end());
  return p;
}

class CompositorComposerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No calendar time means the date overlay draws nothing, and with the logo off the frames hold
    // only the layers.
    SetOverlayClockForTesting({nullptr, NoCalendarTime});
    ASSERT_TRUE(composer_.Init(4, kW, kH, 240, 180));
    composer_.overlays().settings().SetLogoVisible(false);
  }
  // Puts the default clock back so later tests see the real one.
  void TearDown() override { SetOverlayClockForTesting({}); }

  // The frame over a {1, 2, 3} background shows |scaled| (240 x 180) with its border in the
  // bottom-right corner and the background elsewhere.
  void CheckPip(const std::vector<uint8_t>& scaled);

  std::vector<uint8_t> Compose() {
    // Sized for 32 bits and filled with 0xEE so that the returned length shows how much Compose
    // wrote; a failed Compose gives an empty vector, which the tests read as no frame.
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 4, 0xEE);
    int length = 0;
    if (!composer_.Compose(frame.data(), frame.size(), &length))
      return {};
    frame.resize(static_cast<size_t>(length));
    return frame;
  }

  bool Store(int layer, size_t index, const std::vector<uint8_t>& p, int w, int h, int bits) {
    // The vector's whole size is passed as the picture's length.
    return composer_.StorePicture(layer, index, p.data(), static_cast<int>(p.size()), w, h, bits);
  }

  CFrameComposer composer_;
};

TEST_F(CompositorComposerTest, InitIsRefusedTwiceAndForBadSizes) {
  // A second Init on the same composer is refused, as are zero sizes and 70000 x 70000; 4 x 4 is
  // accepted although it is smaller than the 240 x 180 picture-in-picture.
  EXPECT_FALSE(composer_.Init(4, kW, kH, 240, 180));
  CFrameComposer other;
  EXPECT_FALSE(other.Init(0, kW, kH, 240, 180));
  EXPECT_FALSE(other.Init(4, 0, kH, 240, 180));
  EXPECT_FALSE(other.Init(4, 70000, 70000, 240, 180));
  EXPECT_TRUE(other.Init(4, 4, 4, 240, 180));
}

TEST_F(CompositorComposerTest, BackgroundOnlyFrameEqualsThePicture) {
  // A 24-bit background of the output size passes through unchanged, byte for byte.
  composer_.ResizeLayer(0, 1);
  const auto background = Picture(kW, kH, 24, 1);
  ASSERT_TRUE(Store(0, 0, background, kW, kH, 24));
  EXPECT_EQ(Compose(), background);
}

// Pictures handed over in a buffer the composer may keep: exchanged with the slot where the slot
// can keep them as they are, copied otherwise; the frame is the same either way.
TEST_F(CompositorComposerTest, PictureBuffersAreKeptWithoutACopyWhereTheyCanBe) {
  // The size a 32-bit output frame needs; the cases below decide whether a buffer is kept by the
  // composer.
  const size_t output_32 = static_cast<size_t>(kW) * kH * 4;
  auto in_buffer = [&](const std::vector<uint8_t>& picture, size_t size) {
    std::vector<uint8_t> buffer(size, 0);
    std::copy(picture.begin(), picture.end(), buffer.begin());
    return buffer;
  };
  // The reference composer: it gets the same pictures through StorePicture, and its frames must
  // match.
  CFrameComposer copied;  // the same pictures through StorePicture
  ASSERT_TRUE(copied.Init(4, kW, kH, 240, 180));
  copied.overlays().settings().SetLogoVisible(false);
  for (CFrameComposer* c : {&composer_, &copied}) {
    c->ResizeLayer(0, 1);
    c->ResizeLayer(1, 1);
    c->ResizeLayer(2, 1);
  }
  auto effect = Picture(kW, kH, 32, 8);
  // Zero alpha over the first 40 rows (480 x 40 pixels) of the 32-bit effect.
  for (size_t p = 0; p < static_cast<size_t>(kW) * 40; ++p)
    effect[p * 4 + 3] = 0;  // transparent first rows
  struct Case {
    int layer, width, height, bits;
    std::vector<uint8_t> picture;
    size_t buffer_size;
    bool kept;
  };
  // Kept only when the picture needs no change and the buffer has output_32 bytes: layer 2 is
  // placed into the corner, 320 x 240 is scaled, a 32-bit background is narrowed to 24 bits, and a
  // buffer one byte short cannot be kept.
  const Case cases[] = {
      {0, kW, kH, 24, Picture(kW, kH, 24, 1), output_32, true},
      {1, kW, kH, 32, effect, output_32, true},
      {2, kW, kH, 24, Picture(kW, kH, 24, 2), output_32, false},      // placed, not kept
      {0, 320, 240, 24, Picture(320, 240, 24, 3), output_32, false},  // scaled
      {0, kW, kH, 32, Picture(kW, kH, 32, 4), output_32, false},      // loses its alpha
      {0, kW, kH, 24, Picture(kW, kH, 24, 5), output_32 - 1, false},  // buffer too short
  };
  for (const Case& c : cases) {
    auto buffer = in_buffer(c.picture, c.buffer_size);
    const uint8_t* given = buffer.data();
    const int length = static_cast<int>(c.picture.size());
    ASSERT_TRUE(
        composer_.StorePictureBuffer(c.layer, 0, buffer, length, c.width, c.height, c.bits));
    ASSERT_TRUE(
        copied.StorePicture(c.layer, 0, c.picture.data(), length, c.width, c.height, c.bits));
    // Kept means the slot now points at the buffer's old storage; the buffer then holds storage of
    // at least output_32 bytes, while a copied buffer is left untouched.
    EXPECT_EQ(composer_.Slot(c.layer, 0)->data.data() == given, c.kept) << c.layer << c.bits;
    if (c.kept)
      EXPECT_GE(buffer.size(), output_32);
    else
      EXPECT_EQ(buffer.data(), given);
    // Output frames are 24-bit: kW x kH x 3 bytes.
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 3), expected(frame.size());
    int length_out = 0;
    ASSERT_TRUE(composer_.Compose(frame.data(), frame.size(), &length_out));
    ASSERT_TRUE(copied.Compose(expected.data(), expected.size(), &length_out));
    EXPECT_EQ(frame, expected) << c.layer << " " << c.width << " " << c.bits;
  }
}

TEST_F(CompositorComposerTest, NoFrameWithoutSlotsForALone32BitSlotOrASmallBuffer) {
  // With no slots there is no frame; a lone layer-1 slot (32-bit, transparent) gives none either;
  // an output one byte short of kW x kH x 3 makes Compose fail.
  EXPECT_TRUE(Compose().empty());
  composer_.ResizeLayer(1, 1);  // a new slot is 32-bit and transparent
  EXPECT_TRUE(Compose().empty());
  composer_.ResizeLayer(1, 0);
  composer_.ResizeLayer(0, 1);
  ASSERT_TRUE(Store(0, 0, Picture(kW, kH, 24, 2), kW, kH, 24));
  std::vector<uint8_t> small(static_cast<size_t>(kW) * kH * 3 - 1);
  int length = 0;
  EXPECT_FALSE(composer_.Compose(small.data(), small.size(), &length));
}

TEST_F(CompositorComposerTest, LargerBackgroundIsScaledToTheOutputSize) {
  composer_.ResizeLayer(0, 1);
  const auto big = Picture(640, 480, 24, 3);
  ASSERT_TRUE(Store(0, 0, big, 640, 480, 24));
  // 640 x 480 is shrunk to 480 x 360; 640 x 3 = 1920 is a multiple of 4, so its rows have no
  // padding.
  EXPECT_EQ(Compose(), ScaleReference(big, 640, 480, 640 * 3, kW, kH));
  // Rows padded to 4 bytes (a width that is not a multiple of 4) are read with the padding.
  const auto odd = Picture(642, 480, 24, 4);
  ASSERT_TRUE(Store(0, 0, odd, 642, 480, 24));
  // 642 x 3 = 1926 bytes, so rows are read at a stride of (1926 + 3) / 4 x 4 = 1928.
  EXPECT_EQ(Compose(), ScaleReference(odd, 642, 480, (642 * 3 + 3) / 4 * 4, kW, kH));
}

TEST_F(CompositorComposerTest, PictureWhoseLengthFitsNoLayoutIsCopiedWithinItsBytes) {
  composer_.ResizeLayer(0, 1);
  // 100 x 10 at 24 bits is 300 x 10 = 3000 bytes; the frame must start with those bytes and be
  // zero after them.
  const auto shorter = Picture(100, 10, 24, 5);  // claims 640 x 480
  ASSERT_TRUE(Store(0, 0, shorter, 640, 480, 24));
  const auto frame = Compose();
  ASSERT_EQ(frame.size(), static_cast<size_t>(kW) * kH * 3);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), frame.begin()));
  EXPECT_TRUE(std::all_of(frame.begin() + static_cast<ptrdiff_t>(shorter.size()), frame.end(),
                          [](uint8_t b) { return b == 0; }));
}

TEST_F(CompositorComposerTest, ThirtyTwoBitPicturesAreConverted) {
  composer_.ResizeLayer(0, 1);
  composer_.ResizeLayer(1, 1);
  // A 32-bit background loses its alpha and can stand alone.
  ASSERT_TRUE(Store(0, 0, Solid(kW, kH, {10, 20, 30, 0}), kW, kH, 32));
  // The background slot is stored as 24 bits, so its alpha of 0 does not hide it.
  EXPECT_EQ(composer_.Slot(0, 0)->bits, 24);
  // Removing the layer-1 slot leaves the background as the only picture.
  composer_.ResizeLayer(1, 0);
  EXPECT_EQ(Compose(), Solid(kW, kH, {10, 20, 30}));
  // A 32-bit effect of another size is scaled with its alpha.
  composer_.ResizeLayer(1, 1);
  const auto effect = Picture(320, 240, 32, 9);
  ASSERT_TRUE(Store(1, 0, effect, 320, 240, 32));
  const CFrameComposer::LayerSlot* slot = composer_.Slot(1, 0);
  EXPECT_EQ(slot->bits, 32);
  // The stored effect keeps 32 bits and matches a 32-bit reference scale over the slot's length.
  EXPECT_EQ(std::vector<uint8_t>(slot->data.begin(), slot->data.begin() + slot->length),
            ScaleReference(effect, 320, 240, 320 * 4, kW, kH, 32));
  // Depths other than 24 and 32 are refused; the slot keeps its picture.
  EXPECT_FALSE(Store(1, 0, Solid(kW, kH, {1, 2}), kW, kH, 16));
  EXPECT_EQ(composer_.Slot(1, 0)->bits, 32);
}

TEST_F(CompositorComposerTest, PipIsScaledIntoTheBottomRightCornerWithItsBorder) {
  composer_.ResizeLayer(0, 1);
  composer_.ResizeLayer(2, 1);
  ASSERT_TRUE(Store(0, 0, Solid(kW, kH, {1, 2, 3}), kW, kH, 24));
  // A picture of the output size, and one of another size (scaled straight to the
  // picture-in-picture size, rows padded to 4 bytes).
  for (const auto& [sw, sh] : {std::pair{kW, kH}, std::pair{642, 481}}) {
    const auto source = Picture(sw, sh, 24, 6);
    ASSERT_TRUE(Store(2, 0, source, sw, sh, 24));
    CheckPip(ScaleReference(source, sw, sh, (sw * 3 + 3) / 4 * 4, 240, 180));
  }
}

void CompositorComposerTest::CheckPip(const std::vector<uint8_t>& scaled) {
  // Frames are bottom-up, so the bottom-right corner is x 240 to 479 on memory rows 0 to 179; only
  // the first four wrong pixels are reported, but all are counted.
  const auto frame = Compose();
  ASSERT_EQ(frame.size(), static_cast<size_t>(kW) * kH * 3);
  int wrong = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint8_t* px = &frame[(static_cast<size_t>(y) * kW + x) * 3];
      std::vector<uint8_t> want = {1, 2, 3};
      const int px_x = x - 240, px_y = y;  // position inside the placed picture
      if (px_x >= 0 && px_y < 180) {
        const bool outer = px_x == 0 || px_x == 239 || px_y == 0 || px_y == 179;
        // A one-pixel black ring and then three grey rings: px_x 0 is black, px_x 2 grey and px_x
        // 4 shows the scaled picture, since outer is tested first.
        const bool grey = px_x <= 3 || px_x >= 236 || px_y <= 3 || px_y >= 176;
        if (outer)
          want = {0, 0, 0};
        else if (grey)
          want = {192, 192, 192};
        else
          want.assign(&scaled[(static_cast<size_t>(px_y) * 240 + px_x) * 3],
                      &scaled[(static_cast<size_t>(px_y) * 240 + px_x) * 3 + 3]);
      }
      if (std::vector<uint8_t>(px, px + 3) != want && ++wrong < 5)
        ADD_FAILURE() << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(CompositorComposerTest, ThirtyTwoBitPipOfAnotherSizeIsPlacedOpaque) {
  composer_.ResizeLayer(2, 1);
  // A 320 x 240 picture at alpha 0 on layer 2, placed into the slot as 32 bits at the output size.
  ASSERT_TRUE(Store(2, 0, Solid(320, 240, {50, 60, 70, 0}), 320, 240, 32));
  const CFrameComposer::LayerSlot* slot = composer_.Slot(2, 0);
  ASSERT_EQ(slot->bits, 32);
  auto at = [&](int x, int row) { return &slot->data[(static_cast<size_t>(row) * kW + x) * 4]; };
  // (479, 0) is the border's bottom-right corner: black and opaque.
  EXPECT_EQ(std::vector<uint8_t>(at(479, 0), at(479, 0) + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
  // (360, 90) is inside the rectangle, 120 pixels from its left edge and 90 rows up.
  EXPECT_EQ(at(360, 90)[3], 255);      // the source's alpha 0 does not carry over
  EXPECT_NEAR(at(360, 90)[0], 50, 5);  // fast bilinear, twice, is not exact
  EXPECT_NEAR(at(360, 90)[2], 70, 5);
  // Column 239 lies just left of the rectangle.
  EXPECT_EQ(at(239, 90)[3], 0);  // outside the rectangle: transparent
}

TEST_F(CompositorComposerTest, PipAsLargeAsTheOutputLeavesTheSlotTransparent) {
  // A picture-in-picture as wide as the output, as tall, larger, or of zero width leaves layer 2
  // transparent, so the frame equals the background; whether StorePicture succeeds is not checked.
  for (auto [pw, ph] : {std::pair{480, 100}, {100, 360}, {600, 400}, {0, 180}}) {
    CFrameComposer composer;
    ASSERT_TRUE(composer.Init(4, kW, kH, pw, ph));
    composer.overlays().settings().SetLogoVisible(false);
    composer.ResizeLayer(0, 1);
    composer.ResizeLayer(2, 1);
    const auto background = Picture(kW, kH, 24, 7);
    ASSERT_TRUE(composer.StorePicture(0, 0, background.data(), static_cast<int>(background.size()),
                                      kW, kH, 24));
    const auto pip = Picture(kW, kH, 24, 8);
    composer.StorePicture(2, 0, pip.data(), static_cast<int>(pip.size()), kW, kH, 24);
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 3);
    int length = 0;
    ASSERT_TRUE(composer.Compose(frame.data(), frame.size(), &length));
    EXPECT_EQ(frame, background) << pw << "x" << ph;
  }
}

TEST_F(CompositorComposerTest, ShrinkingALayerEmptiesItUntilItIsResizedAgain) {
  // Going from 2 slots to 1 leaves the layer with none; resizing to 1 again gives a new
  // transparent 32-bit slot.
  composer_.ResizeLayer(1, 2);
  ASSERT_TRUE(Store(1, 1, Solid(kW, kH, {5, 5, 5, 255}), kW, kH, 32));
  composer_.ResizeLayer(1, 1);
  EXPECT_EQ(composer_.SlotCount(1), 0u);
  composer_.ResizeLayer(1, 1);
  ASSERT_EQ(composer_.SlotCount(1), 1u);
  EXPECT_EQ(composer_.Slot(1, 0)->bits, 32);
  EXPECT_EQ(composer_.Slot(1, 0)->data[3], 0);  // fresh and transparent
  // Index 1 is past the single slot, and layer 7 is out of range; both stores are refused.
  EXPECT_FALSE(Store(1, 1, Solid(kW, kH, {5, 5, 5, 255}), kW, kH, 32));
  EXPECT_FALSE(Store(7, 0, Solid(kW, kH, {5, 5, 5, 255}), kW, kH, 32));
}

}  // namespace
