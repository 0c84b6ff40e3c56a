// Copyright the Velmora authors.
// CQuorvelApp: the web login program's start. It takes no command line and has no settings; the
// login request comes through the login exchange. The program ends when its window ends.

#include <gtk/gtk.h>

#include "weblogin/font_aliases.h"
#include "weblogin/quorvel_dlg.h"

namespace weblogin {

class CQuorvelApp {
 public:
  int InitInstance(int argc, char** argv) {
    // The window's Windows font names must resolve before the toolkit builds its font map.
    InstallFontAliases();
    g_set_prgname("Quorvel");
    gtk_init(&argc, &argv);
    {
      CQuorvelDlg dialog;
      dialog.Run();  // the outcome is not used: the client reads the result from the exchange
    }
    return 0;
  }
};

}  // namespace weblogin

int main(int argc, char** argv) {
  weblogin::CQuorvelApp app;
  return app.InitInstance(argc, argv);
}
