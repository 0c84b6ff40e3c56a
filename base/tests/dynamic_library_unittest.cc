/*
 * Checks how DynamicLibrary::Open searches for a library and looks up its functions. A bare name
 * is found in the program's folder, where base_test_lib.so must sit and export base_test_answer
 * returning 42. Names that carry a path, empty names and missing files are refused with an error.
 * The current directory is never searched, and the system's libraries are reached only through
 * kOwnFoldersThenSystem.
 */
#include "base/dynamic_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/paths.h"

namespace base {
namespace {

TEST(DynamicLibraryTest, LoadsFromTheProgramFolderAndFindsFunctions) {
  std::string error;
  auto lib = DynamicLibrary::Open("base_test_lib.so", DynamicLibrary::Search::kOwnFolders, nullptr,
                                  &error);
  ASSERT_NE(lib, nullptr) << error;
  EXPECT_EQ(lib->path(), JoinPath(ProgramFolder(), "base_test_lib.so"));
  // Function casts the looked-up symbol to the given pointer type; Symbol returns null both for an
  // unknown name and for a null name.
  auto answer = lib->Function<int (*)()>("base_test_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(lib->Symbol("no_such_function"), nullptr);
  EXPECT_EQ(lib->Symbol(nullptr), nullptr);
}

TEST(DynamicLibraryTest, RefusesPathsAndMissingFiles) {
  std::string error;
  // Even with the system search allowed, any name containing a slash, whether relative or
  // absolute, is refused, as are the empty name and a missing file, and each case leaves an error
  // text.
  for (const char* name : {"", "./base_test_lib.so", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                           "../base_unittests/base_test_lib.so", "missing_library.so"}) {
    EXPECT_EQ(
        DynamicLibrary::Open(name, DynamicLibrary::Search::kOwnFoldersThenSystem, nullptr, &error),
        nullptr)
        << name;
    EXPECT_FALSE(error.empty());
  }
}

TEST(DynamicLibraryTest, NeverLoadsFromTheCurrentDirectory) {
  // A library that exists only in the current directory is not found.
  char templ[] = "/tmp/dlcwdXXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  const std::string copy = dir + "/only_in_cwd.so";
  const std::string source = JoinPath(ProgramFolder(), "base_test_lib.so");
  // The copy sits in a fresh folder that then becomes the current directory, so a bare-name lookup
  // would succeed only if that directory were searched.
  ASSERT_EQ(system(("cp '" + source + "' '" + copy + "'").c_str()), 0);
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(DynamicLibrary::Open("only_in_cwd.so", DynamicLibrary::Search::kOwnFoldersThenSystem),
            nullptr);
  ASSERT_EQ(chdir(old_cwd), 0);
  unlink(copy.c_str());
  rmdir(dir.c_str());
}

TEST(DynamicLibraryTest, SystemSearchFindsSystemLibraries) {
  // libm.so.6 is not in the program's folder, so only the search that falls back to the system
  // finds it.
  EXPECT_EQ(DynamicLibrary::Open("libm.so.6", DynamicLibrary::Search::kOwnFolders), nullptr);
  EXPECT_NE(DynamicLibrary::Open("libm.so.6", DynamicLibrary::Search::kOwnFoldersThenSystem),
            nullptr);
}

}  // namespace
}  // namespace base
