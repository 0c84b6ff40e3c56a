// Copyright the Velmora authors.

#include "weblogin/font_aliases.h"

#include <fontconfig/fontconfig.h>

namespace weblogin {

namespace {

// "binding=same" makes the alias count as the named family itself, so a request for the
// Windows face is satisfied by its stand-in ahead of any other fallback.
constexpr char kAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>微软雅黑</family>
    <prefer><family>WenQuanYi Micro Hei</family></prefer>
  </alias>
  <alias binding="same">
    <family>宋体</family>
    <prefer><family>WenQuanYi Micro Hei</family></prefer>
  </alias>
  <alias binding="same">
    <family>Arial</family>
    <prefer><family>Liberation Sans</family></prefer>
  </alias>
</fontconfig>
)";

}  // namespace

bool InstallFontAliases() {
  if (!FcInit())
    return false;
  FcConfig* config = FcConfigGetCurrent();
  return config && FcConfigParseAndLoadFromMemory(
                       config, reinterpret_cast<const FcChar8*>(kAliases), FcTrue) == FcTrue;
}

}  // namespace weblogin
