// Copyright the Velmora authors.
// CQuorvelDlg: the borderless login window. Reads the login request at start-up, shows the login
// page, watches every finished document for the result and hands the first result back through
// the login exchange; the close button ends it without one. A page that cannot be loaded (no
// connection, a refused one, a TLS error...) leaves nothing to log in with: the window then hands
// the reason back through the exchange instead of a result, and ends at once; so does a login
// address that is not http or https, and a result larger than the exchange holds.
//
// Only web pages count (IsWebAddress): a pop-up opens in place only when it is an http or https
// page, others are refused with a line on standard error; and a document at any other address
// (a local file, data:, blob:) is never the result. The program itself loads what a pop-up asks
// for, so WebKit's rule that pages may not open local files would not apply to it otherwise.
//
// Everything runs on the UI thread. Run() returns when the window has ended.

#ifndef WEBLOGIN_QUORVEL_DLG_H_
#define WEBLOGIN_QUORVEL_DLG_H_

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "weblogin/bitmap_button.h"
#include "weblogin/explorer.h"
#include "weblogin/result_detector.h"
#include "weblogin/x_static.h"

namespace weblogin {

class CQuorvelDlg {
 public:
  // How the window ended.
  enum class Outcome { kCancelled, kConfirmed };

  CQuorvelDlg();
  ~CQuorvelDlg();

  CQuorvelDlg(const CQuorvelDlg&) = delete;
  CQuorvelDlg& operator=(const CQuorvelDlg&) = delete;

  // Initialises the window, then runs it until it ends.
  Outcome Run();

 private:
  void OnInitDialog();
  void PlaceControls();
  // Hands a result back when |address| is a result address and |text| long enough; ends the
  // window then. Texts in UTF-8.
  void ReportResult(const std::string& address, const std::string& text, const std::string& cookie);
  // Hands back why the page at |address| could not be loaded (|message|, UTF-8) and ends the
  // window.
  void ReportLoadFailure(const std::string& address, const std::string& message);
  void EndDialog(Outcome outcome);
  void OnClose();
  void OnMinimize();
  void OnSwitchLogin();

  static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnBackgroundPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void OnRealize(GtkWidget* widget, gpointer self);

  GtkWidget* window_ = nullptr;
  GtkWidget* layout_ = nullptr;  // absolute placement of every control, clipped to the window
  std::unique_ptr<CExplorer1> browser_;
  std::unique_ptr<CBitmapButton> close_button_;
  std::unique_ptr<CBitmapButton> minimize_button_;
  std::unique_ptr<CBitmapButton> switch_login_button_;
  std::unique_ptr<CxStatic> title_bar_;
  std::unique_ptr<CxStatic> version_label_;
  std::unique_ptr<CxStatic> bottom_bar_;
  CResultDetector detector_;
  GMainLoop* loop_ = nullptr;
  bool ended_ = false;
  Outcome outcome_ = Outcome::kCancelled;
};

}  // namespace weblogin

#endif  // WEBLOGIN_QUORVEL_DLG_H_
