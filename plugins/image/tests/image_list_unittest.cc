// Copyright the Velmora authors.

#include "plugins/image/image_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace image {
namespace {

// Only the width is set, as a tag telling which picture Current returned; the pixels stay empty
// because the list reads them only for byte counts.
std::shared_ptr<const picture::Bitmap> Picture(int tag) {
  auto bitmap = std::make_shared<picture::Bitmap>();
  bitmap->width = tag;  // which picture this is
  return bitmap;
}

// Shown picture (its tag) at each time, with the list operations in between.
struct ListStep {
  enum Op { kShow, kAdd, kRemove, kSelect } op;
  uint32_t now_ms;   // kShow
  std::string path;  // kAdd, kRemove, kSelect
  int expected_tag;  // kShow: tag shown (0 = nothing); others: 1 = true, 0 = false
};

struct ListCase {
  const char* what;
  uint32_t interval_ms;
  std::vector<ListStep> steps;
};

class ImageListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ImageListTest, ShowsTheRightPicture) {
  const ListCase& c = GetParam();
  CImageList list;
  list.set_interval_ms(c.interval_ms);
  // Tags follow successful adds only, so the n-th listed file carries tag n. In the second case a
  // and b get 1 and 2, and the refused second a takes no tag.
  int next_tag = 1;
  for (const ListStep& step : c.steps) {
    switch (step.op) {
      case ListStep::kShow: {
        std::shared_ptr<const picture::Bitmap> shown = list.Current(step.now_ms);
        // An empty list returns null, checked as tag 0.
        EXPECT_EQ(shown ? shown->width : 0, step.expected_tag) << "at " << step.now_ms;
        break;
      }
      case ListStep::kAdd:
        EXPECT_EQ(list.Add(step.path, Picture(next_tag)), step.expected_tag == 1) << step.path;
        if (step.expected_tag == 1)
          ++next_tag;
        break;
      case ListStep::kRemove:
        EXPECT_EQ(list.Remove(step.path), step.expected_tag == 1) << step.path;
        break;
      case ListStep::kSelect:
        EXPECT_EQ(list.Select(step.path), step.expected_tag == 1) << step.path;
        break;
    }
  }
}

using S = ListStep;
// Slideshow case traced at 300 ms: the show at 1000 starts the time. At 1310 the picture moves on
// and its time starts at 1300, not 1310, so 1600 is already due. At 5000 the time moves only from
// 1900 to 2200, still 2800 ms behind, so it restarts at 5000 and the next step comes at 5300. In
// the removal case, removing c at index 1 of b, c leaves the shown index past the end, so it wraps
// to 0, which is b.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ImageListTest,
    ::testing::Values(
        ListCase{"empty",
                 0,
                 {{S::kShow, 0, "", 0}, {S::kRemove, 0, "a", 0}, {S::kSelect, 0, "a", 0}}},
        ListCase{"first stays without slideshow",
                 0,
                 {{S::kAdd, 0, "a", 1},
                  {S::kAdd, 0, "b", 1},
                  {S::kAdd, 0, "a", 0},  // listed once
                  {S::kShow, 0, "", 1},
                  {S::kShow, 99999, "", 1},
                  {S::kSelect, 0, "b", 1},
                  {S::kShow, 100000, "", 2}}},
        ListCase{"slideshow steps on its own rhythm and wraps",
                 300,
                 {{S::kAdd, 0, "a", 1},
                  {S::kAdd, 0, "b", 1},
                  {S::kAdd, 0, "c", 1},
                  {S::kShow, 1000, "", 1},
                  {S::kShow, 1299, "", 1},
                  {S::kShow, 1310, "", 2},  // due at 1300
                  {S::kShow, 1600, "", 3},  // due at 1600, not 1610
                  {S::kShow, 1900, "", 1},
                  {S::kShow, 5000, "", 2},  // far behind: one step, then afresh from now
                  {S::kShow, 5299, "", 2},
                  {S::kShow, 5300, "", 3}}},
        ListCase{"removing the shown picture shows the next",
                 0,
                 {{S::kAdd, 0, "a", 1},
                  {S::kAdd, 0, "b", 1},
                  {S::kAdd, 0, "c", 1},
                  {S::kSelect, 0, "c", 1},
                  {S::kShow, 0, "", 3},
                  {S::kRemove, 0, "a", 1},
                  {S::kShow, 0, "", 3},  // still c after an earlier one went
                  {S::kRemove, 0, "c", 1},
                  {S::kShow, 0, "", 2},  // c was last: the first
                  {S::kRemove, 0, "b", 1},
                  {S::kShow, 0, "", 0}}}),
    [](const ::testing::TestParamInfo<ListCase>& info) {
      // Test names may hold only letters, digits and underscores, so the spaces of each case's
      // description become underscores.
      std::string name = info.param.what;
      for (char& ch : name)
        if (ch == ' ')
          ch = '_';
      return name;
    });

}  // namespace
}  // namespace image
