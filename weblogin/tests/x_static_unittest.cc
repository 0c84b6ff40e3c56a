// Copyright the Velmora authors.

#include <fontconfig/fontconfig.h>

#include <string>

#include <gtest/gtest.h>

#include "weblogin/font_aliases.h"
#include "weblogin/x_static.h"

namespace weblogin {
namespace {

TEST(CxStaticTest, TakesExactlyOneDroppedBitmapFile) {
  struct Case {
    std::vector<std::string> uris;
    std::string path;
  };
  // Percent escapes are decoded and the extension check ignores case. "/tmp/bmp" ends in "/bmp",
  // not ".bmp". An http URI is not a local file, and zero or two URIs are both rejected.
  const Case cases[] = {
      {{"file:///tmp/sky.bmp"}, "/tmp/sky.bmp"},
      {{"file:///tmp/SKY.BMP"}, "/tmp/SKY.BMP"},
      {{"file:///tmp/a%20b.Bmp"}, "/tmp/a b.Bmp"},
      {{"file:///tmp/sky.png"}, ""},
      {{"file:///tmp/bmp"}, ""},
      {{"http://host/sky.bmp"}, ""},
      {{"file:///tmp/a.bmp", "file:///tmp/b.bmp"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CxStatic::DroppedBitmapPath(c.uris), c.path) << (c.uris.empty() ? "" : c.uris[0]);
}

// Runs fontconfig's usual matching steps (config substitution, default substitution, best match)
// on the default configuration. Returns the winning family, or an empty string when nothing
// matches.
std::string MatchedFamily(const char* family) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string name;
  FcChar8* matched = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch)
    name = reinterpret_cast<const char*>(matched);
  // The match may be null; the parsed pattern is freed in every case.
  if (match)
    FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return name;
}

TEST(FontAliasesTest, WindowsFacesResolveToTheShippedFonts) {
  // The expected families below assume the aliases are already in place, so the test stops here if
  // installing them fails.
  ASSERT_TRUE(InstallFontAliases());
  EXPECT_EQ(MatchedFamily("微软雅黑"), "WenQuanYi Micro Hei");
  EXPECT_EQ(MatchedFamily("宋体"), "WenQuanYi Micro Hei");
  EXPECT_EQ(MatchedFamily("Arial"), "Liberation Sans");
}

}  // namespace
}  // namespace weblogin
