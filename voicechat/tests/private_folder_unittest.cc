// Copyright the Velmora authors.
// The folder check: which folders on the way and which final folders other users could change.

#include "voicechat/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

// Permission bits including setuid, setgid and sticky; 0 when stat fails, so a missing path reads
// as 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class PrivateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own temporary tree, removed in TearDown.
    dir_ = MakeTempDir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { RemoveTree(dir_); }
  std::string dir_;
};

TEST_F(PrivateFolderTest, MissingFoldersAreCreatedOwnerOnly) {
  const std::string folder = dir_ + "/a/b/c/";
  std::string why;
  ASSERT_TRUE(CheckPrivateFolder(folder, MissingFolders::kCreate, &why)) << why;
  // Every folder created on the way is 0700, not only the last one.
  for (const char* part : {"/a", "/a/b", "/a/b/c"})
    EXPECT_EQ(ModeOf(dir_ + part), 0700u) << part;
  // Again, with everything in place, through a relative spelling.
  EXPECT_TRUE(CheckPrivateFolder(dir_ + "/a/./b/../b//c", MissingFolders::kCreate, &why)) << why;

  // kLeave creates nothing and accepts what exists so far.
  EXPECT_TRUE(CheckPrivateFolder(dir_ + "/x/y", MissingFolders::kLeave, &why)) << why;
  // ModeOf gives 0 because stat fails on the folder kLeave did not make.
  EXPECT_EQ(ModeOf(dir_ + "/x"), 0u);
}

TEST_F(PrivateFolderTest, FoldersOthersCanChangeAreRefused) {
  struct Case {
    const char* label;
    std::function<void(const std::string& dir)> plant;  // builds dir/p/q
    bool accepted;
  };
  // Folders are made 0700 and then chmod'ed, because mkdir applies the umask and chmod does not,
  // so the modes under test are exact.
  auto folders = [](const std::string& dir, mode_t parent, mode_t folder) {
    mkdir((dir + "/p").c_str(), 0700);
    mkdir((dir + "/p/q").c_str(), 0700);
    chmod((dir + "/p").c_str(), parent);
    chmod((dir + "/p/q").c_str(), folder);
  };
  // Taken up front; only the ownership cases below, which need chown, depend on it.
  const bool root = geteuid() == 0;
  // The final folder is refused when the group or others may write it, even with the sticky bit; a
  // folder on the way may be world-writable only when sticky, as 01777 is accepted and 0777
  // refused. Links are followed and their target's path is checked as well, so the link into open,
  // which others can write, is refused.
  const Case cases[] = {
      {"private", [&](const std::string& d) { folders(d, 0700, 0700); }, true},
      {"readable by others", [&](const std::string& d) { folders(d, 0755, 0755); }, true},
      {"writable by others", [&](const std::string& d) { folders(d, 0700, 0777); }, false},
      {"writable by the group", [&](const std::string& d) { folders(d, 0700, 0770); }, false},
      {"sticky, writable by others", [&](const std::string& d) { folders(d, 0700, 01777); }, false},
      {"on the way writable by others", [&](const std::string& d) { folders(d, 0777, 0700); },
       false},
      {"on the way sticky like /tmp", [&](const std::string& d) { folders(d, 01777, 0700); }, true},
      {"a file in its place",
       [&](const std::string& d) {
         mkdir((d + "/p").c_str(), 0700);
         WriteFile(d + "/p/q", "x");
       },
       false},
      {"a link of ours to a private folder",
       [&](const std::string& d) {
         mkdir((d + "/p").c_str(), 0700);
         mkdir((d + "/real").c_str(), 0700);
         // A relative target, resolved from p, so p/q leads to dir/real.
         symlink("../real", (d + "/p/q").c_str());
       },
       true},
      {"a link of ours to a folder others can write",
       [&](const std::string& d) {
         mkdir((d + "/p").c_str(), 0700);
         mkdir((d + "/open").c_str(), 0700);
         mkdir((d + "/open/q").c_str(), 0700);
         chmod((d + "/open").c_str(), 0777);
         symlink((d + "/open/q").c_str(), (d + "/p/q").c_str());
       },
       false},
      {"a link loop",
       [&](const std::string& d) {
         mkdir((d + "/p").c_str(), 0700);
         // q points at itself, so it never resolves to a folder; the expected result is a refusal.
         symlink("q", (d + "/p/q").c_str());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string dir = MakeTempDir();
    c.plant(dir);
    std::string why;
    EXPECT_EQ(CheckPrivateFolder(dir + "/p/q/", MissingFolders::kCreate, &why), c.accepted) << why;
    // A refusal must come with a reason, and an acceptance must leave why empty.
    EXPECT_EQ(why.empty(), c.accepted) << why;
    RemoveTree(dir);
  }

  // Another user's folder or link, where the test can hand one over (as root).
  for (const bool link : {false, true}) {
    // Without root, chown to kOtherUser fails, so these cases are skipped.
    if (!root)
      break;
    SCOPED_TRACE(link ? "another user's link" : "another user's folder");
    const std::string dir = MakeTempDir();
    mkdir((dir + "/p").c_str(), 0700);
    mkdir((dir + "/real").c_str(), 0700);
    if (link) {
      symlink("../real", (dir + "/p/q").c_str());
      // lchown changes the owner of the link itself, not of the folder it points to, which stays
      // ours.
      ASSERT_EQ(lchown((dir + "/p/q").c_str(), kOtherUser, kOtherUser), 0);
    } else {
      mkdir((dir + "/p/q").c_str(), 0700);
      ASSERT_EQ(chown((dir + "/p/q").c_str(), kOtherUser, kOtherUser), 0);
    }
    EXPECT_FALSE(CheckPrivateFolder(dir + "/p/q", MissingFolders::kCreate, nullptr));
    // A path below the foreign folder is refused too, and with nullptr for why the check still
    // answers.
    EXPECT_FALSE(CheckPrivateFolder(dir + "/p/q/r", MissingFolders::kCreate, nullptr));
    RemoveTree(dir);
  }
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
