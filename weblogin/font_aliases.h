// Copyright the Velmora authors.
// The window's font names ("微软雅黑", "宋体", "Arial") resolved through fontconfig aliases to the
// fonts this platform ships: WenQuanYi Micro Hei and Liberation Sans.

#ifndef WEBLOGIN_FONT_ALIASES_H_
#define WEBLOGIN_FONT_ALIASES_H_

namespace weblogin {

// Adds the aliases to the process's current fontconfig configuration. Call before the toolkit
// creates its font map. True on success.
bool InstallFontAliases();

}  // namespace weblogin

#endif  // WEBLOGIN_FONT_ALIASES_H_
