// Copyright the Velmora authors.

#include "base/input_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora_input_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string folder_;
};

// Everything that is not a regular file is refused at once, in the same words, without a byte
// read: a FIFO without a writer (open would block for ever), a device that never ends, a folder,
// a socket; a missing file gives the system's reason; a file over the limit gives both sizes.
TEST_F(InputFileTest, RefusesWhatIsNotARegularFileOrTooLargeWithoutBlocking) {
  const std::string fifo = folder_ + "/x.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = folder_ + "/s";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const std::string big = Write("big.lrc", std::string(5000, 'a'));
  const struct {
    std::string path;
    uint64_t limit;
    const char* why;
  } kCases[] = {
      {fifo, base::kNoSizeLimit, "not a regular file (a FIFO)"},
      {"/dev/zero", 4 << 20, "not a regular file (a device)"},
      {folder_, base::kNoSizeLimit, "not a regular file (a folder)"},
      {socket_path, base::kNoSizeLimit, "not a regular file (a socket)"},
      {folder_ + "/none", 10, "No such file or directory"},
      {big, 4096, "larger than 4 KiB (5000 bytes)"},
  };
  for (const auto& test : kCases) {
    std::string why;
    EXPECT_EQ(base::CInputFile::Open(test.path, test.limit, &why), nullptr) << test.path;
    EXPECT_EQ(why, test.why) << test.path;
    why.clear();
    EXPECT_FALSE(base::CheckInputFile(test.path, test.limit, &why));
    EXPECT_EQ(why, test.why) << test.path;
  }
  close(listener);
}

TEST_F(InputFileTest, ReadsAWholeFileUpToItsLimitOnly) {
  const std::string path = Write("a.lrc", "0123456789");
  std::string why;
  auto file = base::CInputFile::Open(path, 10, &why);
  ASSERT_NE(file, nullptr) << why;
  EXPECT_EQ(file->size(), 10u);
  std::string contents;
  ASSERT_TRUE(file->ReadAll(&contents, &why)) << why;
  EXPECT_EQ(contents, "0123456789");
  ASSERT_TRUE(file->Seek(4));
  char part[16] = {};
  EXPECT_EQ(file->Read(part, sizeof(part), &why), 6);
  EXPECT_STREQ(part, "456789");

  // A file that grows past its limit after the size check: never more than the limit is read,
  // and the whole read is refused.
  std::ofstream(path, std::ios::app) << "more bytes";
  ASSERT_TRUE(file->Seek(0));
  EXPECT_EQ(file->Read(part, sizeof(part), &why), 10);
  EXPECT_EQ(file->Read(part, sizeof(part), &why), 0);
  ASSERT_TRUE(file->Seek(0));
  EXPECT_FALSE(file->ReadAll(&contents, &why));
  EXPECT_EQ(why, "larger than 10 bytes (it grew while being read)");
  EXPECT_TRUE(contents.empty());
  EXPECT_FALSE(file->Seek(11));
}

TEST(InputFileWordsTest, SizesInWords) {
  EXPECT_EQ(base::LimitText(4u << 20), "4 MiB");
  EXPECT_EQ(base::LimitText(128u << 20), "128 MiB");
  EXPECT_EQ(base::LimitText(3ull << 29), "1.5 GiB");
  EXPECT_EQ(base::LimitText(1000), "1000 bytes");
  EXPECT_EQ(base::SizeText(5242880), "5.2 MB");
  EXPECT_EQ(base::SizeText(2160000000ull), "2.2 GB");
  EXPECT_EQ(base::SizeText(68), "68 bytes");
}

}  // namespace
