// Copyright the Velmora authors.
// CExplorer1: the embedded browser of the login window, a WebKitGTK view.
//
// Reports every finished document, of the top page and of each frame, with the frame's address,
// its document element's text and its cookie string; and every request for a new window with
// the new window's address. Lives on the UI thread; its handlers run there.
//
// The view keeps no website data on disk: cookies, storage, caches and the like live in memory
// for the program's lifetime only.

#ifndef WEBLOGIN_EXPLORER_H_
#define WEBLOGIN_EXPLORER_H_

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace weblogin {

class CExplorer1 {
 public:
  // Address, document text and cookie string, in UTF-8.
  using DocumentCompleteHandler =
      std::function<void(const std::string&, const std::string&, const std::string&)>;
  // The new window's address; the handler decides where it goes. The new window itself is never
  // created.
  using NewWindowHandler = std::function<void(const std::string&)>;

  CExplorer1();
  ~CExplorer1();

  CExplorer1(const CExplorer1&) = delete;
  CExplorer1& operator=(const CExplorer1&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }

  void Navigate(const std::string& address);
  // Silent: pages cannot raise alert, confirm, prompt or leave-page dialogs.
  void SetSilent(bool silent) { silent_ = silent; }

  void SetOnDocumentComplete(DocumentCompleteHandler handler) {
    on_document_complete_ = std::move(handler);
  }
  void SetOnNewWindow(NewWindowHandler handler) { on_new_window_ = std::move(handler); }

 private:
  static void OnScriptMessage(WebKitUserContentManager* manager,
                              WebKitJavascriptResult* result,
                              gpointer self);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);

  WebKitUserContentManager* content_;
  WebKitWebContext* context_;  // ephemeral: no website data on disk
  WebKitWebView* view_;
  bool silent_ = false;
  DocumentCompleteHandler on_document_complete_;
  NewWindowHandler on_new_window_;
};

}  // namespace weblogin

#endif  // WEBLOGIN_EXPLORER_H_
