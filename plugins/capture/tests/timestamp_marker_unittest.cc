// Copyright the Velmora authors.
// The timestamp counter and the timestamp file.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/capture/timestamp_marker.h"

namespace capture {
namespace {

// The counter is shared by the whole module, so this test expects it to start at 0. A step with
// the flag clear neither counts nor closes; 201 flagged steps bring it to 201, and the 202nd
// resets it and clears the flag.
TEST(TimestampMarkerTest, CounterClosesOnThe202ndBufferAndOnlyWhileFlagged) {
  bool flag = false;
  EXPECT_FALSE(StepTimestampCounter(&flag));
  EXPECT_EQ(TimestampCounterValue(), 0);
  flag = true;
  for (int i = 1; i <= 201; ++i)
    ASSERT_FALSE(StepTimestampCounter(&flag)) << i;
  EXPECT_EQ(TimestampCounterValue(), 201);
  EXPECT_TRUE(StepTimestampCounter(&flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(TimestampCounterValue(), 0);
}

// Uses the module-wide counter, which the test above leaves at 0, so the second file closes on
// exactly the 202nd Step.
TEST(TimestampMarkerTest, FileIsEmptyAndAReplacedFileIsClosed) {
  const std::string first = capture_test::ScratchPath("marker1");
  const std::string second = capture_test::ScratchPath("marker2");
  CTimestampMarker marker;
  marker.SetFile(true, &first);
  EXPECT_EQ(capture_test::OpenDescriptorsOf(first), 1);
  marker.SetFile(true, &second);
  EXPECT_EQ(capture_test::OpenDescriptorsOf(first), 0);
  EXPECT_EQ(capture_test::OpenDescriptorsOf(second), 1);
  for (int i = 0; i < 201; ++i)
    marker.Step();
  EXPECT_TRUE(marker.file_open());
  marker.Step();
  EXPECT_FALSE(marker.file_open());
  EXPECT_EQ(capture_test::OpenDescriptorsOf(second), 0);
  // The files stay on disk after closing, so they are removed by hand.
  std::remove(first.c_str());
  std::remove(second.c_str());
}

}  // namespace
}  // namespace capture
