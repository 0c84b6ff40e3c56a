// Copyright the Velmora authors.
// CExplorer1: the embedded browser of the login window, a WebKitGTK view.
//
// Reports every finished document, of the top page and of each frame, with the frame's address,
// its document element's text and its cookie string; every request for a new window with the
// new window's address; and every page that could not be loaded into the view (see
// LoadFailureEndsLogin and BlankedByTheView) with its address and the error. Lives on the UI
// thread; its handlers run there.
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

// Whether a failed load of the view's page (not of a frame inside it) leaves the view with
// nothing to show, so that the login cannot go on. A cancelled load (a newer navigation took
// over) never does. A load that turned into a download does only while no page has been shown
// yet (|page_shown| false): afterwards the view keeps showing the page it had. Every other
// failure does: no connection, a refused one, an unknown host, a TLS error, an address or kind
// of content the view cannot show.
bool LoadFailureEndsLogin(const GError* error, bool page_shown);

// Whether the view put a blank page in place of the address it was asked to load: WebKit does so,
// raising no failure, for an address it refuses to contact (a port that browsers never use,
// such as 1 or 6000). |requested| is the address a load started with, |finished| the one the
// view shows when the load has finished.
bool BlankedByTheView(const std::string& requested, const std::string& finished);

class CExplorer1 {
 public:
  // Address, document text and cookie string, in UTF-8.
  using DocumentCompleteHandler =
      std::function<void(const std::string&, const std::string&, const std::string&)>;
  // The new window's address; the handler decides where it goes. The new window itself is never
  // created.
  using NewWindowHandler = std::function<void(const std::string&)>;
  // The address that failed and the error's message, in UTF-8.
  using LoadFailedHandler = std::function<void(const std::string&, const std::string&)>;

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
  void SetOnLoadFailed(LoadFailedHandler handler) { on_load_failed_ = std::move(handler); }

 private:
  static void OnScriptMessage(WebKitUserContentManager* manager,
                              WebKitJavascriptResult* result,
                              gpointer self);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView* view,
                               WebKitLoadEvent event,
                               gchar* uri,
                               GError* error,
                               gpointer self);
  static void OnDownloadStarted(WebKitWebContext* context, WebKitDownload* download, gpointer);

  WebKitUserContentManager* content_;
  WebKitWebContext* context_;  // ephemeral: no website data on disk
  WebKitWebView* view_;
  bool silent_ = false;
  bool page_shown_ = false;  // a page of the view's own has been committed
  std::string requested_;    // the address the latest load of the page started with
  DocumentCompleteHandler on_document_complete_;
  NewWindowHandler on_new_window_;
  LoadFailedHandler on_load_failed_;
};

}  // namespace weblogin

#endif  // WEBLOGIN_EXPLORER_H_
