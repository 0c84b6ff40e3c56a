// Copyright the Velmora authors.

#include "plugins/media/play_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace media {
namespace {

// The files visited from the first one by |advances| advances; "|" marks the list being over.
std::string Walk(CPlayList& list, int advances) {
  std::string seen;
  for (int i = 0; i <= advances; ++i) {
    const std::u16string* current = list.Current();
    seen += current != nullptr ? static_cast<char>((*current)[0]) : '|';
    if (current == nullptr)
      break;
    list.Advance();
  }
  return seen;
}

CPlayList Abc(int32_t mode) {
  CPlayList list;
  for (const char16_t* file : {u"a", u"b", u"c"})
    list.Add(file);
  list.set_mode(mode);
  return list;
}

TEST(PlayListTest, ModesVisitTheFilesInTheirOrder) {
  struct Case {
    int32_t mode;
    const char* walk;
  } cases[] = {
      {CPlayList::kOnce, "abc|"},
      {CPlayList::kRepeatOne, "aaaaaaa"},
      {CPlayList::kRepeatAll, "abcabca"},
      {42, "abc|"},  // unknown modes play once through
  };
  for (const Case& c : cases) {
    CPlayList list = Abc(c.mode);
    EXPECT_EQ(Walk(list, 6), c.walk) << "mode " << c.mode;
  }
}

TEST(PlayListTest, ShuffleNeverRepeatsAFileInARowAndReachesEveryFile) {
  CPlayList list = Abc(CPlayList::kShuffle);
  const std::string walk = Walk(list, 300);
  ASSERT_EQ(walk.size(), 301u);
  for (size_t i = 1; i < walk.size(); ++i)
    EXPECT_NE(walk[i], walk[i - 1]);
  for (char file : std::string("abc"))
    EXPECT_NE(walk.find(file), std::string::npos);
}

TEST(PlayListTest, EditsKeepTheCurrentFileSensible) {
  CPlayList list = Abc(CPlayList::kOnce);
  EXPECT_FALSE(list.Add(u"b"));  // listed once
  EXPECT_TRUE(list.Select(u"b"));
  EXPECT_FALSE(list.Select(u"z"));
  EXPECT_TRUE(list.Remove(u"a"));  // before the current one
  EXPECT_EQ(*list.Current(), u"b");
  EXPECT_TRUE(list.Remove(u"b"));  // the current one: the next plays
  EXPECT_EQ(*list.Current(), u"c");
  EXPECT_FALSE(list.Advance());  // c was the last
  EXPECT_EQ(list.Current(), nullptr);
  list.RewindIfOver();
  EXPECT_EQ(*list.Current(), u"c");
  EXPECT_TRUE(list.Remove(u"c"));
  EXPECT_EQ(list.Current(), nullptr);
  EXPECT_FALSE(list.Advance());
  EXPECT_TRUE(list.Add(u"d"));  // an emptied list plays what is added next
  EXPECT_EQ(*list.Current(), u"d");

  CPlayList looping = Abc(CPlayList::kRepeatAll);
  looping.Select(u"c");
  looping.Remove(u"c");  // the last one while it played: on from the first
  EXPECT_EQ(*looping.Current(), u"a");
}

}  // namespace
}  // namespace media
