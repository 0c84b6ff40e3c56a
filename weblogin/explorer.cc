// Copyright the Velmora authors.

#include "weblogin/explorer.h"

#include <gio/gio.h>

namespace weblogin {

namespace {

// The report script's world and message channel. Being a world of its own, page scripts can
// neither post on the channel nor change what the script reads (location, cookie, text).
constexpr char kWorld[] = "quorvel";
constexpr char kChannel[] = "quorvelDocument";
constexpr char kScriptResource[] = "/org/velmora/quorvel/report_document.js";

std::string StringProperty(JSCValue* object, const char* name, bool* present) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string out;
  if (value && jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    out = text ? text : "";
    g_free(text);
  } else {
    *present = false;
  }
  if (value)
    g_object_unref(value);
  return out;
}

}  // namespace

bool LoadFailureEndsLogin(const GError* error, bool page_shown) {
  if (!error)
    return false;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return false;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return !page_shown;
  }
  return true;
}

bool BlankedByTheView(const std::string& requested, const std::string& finished) {
  static constexpr char kBlank[] = "about:blank";
  return finished == kBlank && !requested.empty() && requested != kBlank;
}

CExplorer1::CExplorer1() : content_(webkit_user_content_manager_new()) {
  if (GBytes* script =
          g_resources_lookup_data(kScriptResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(script, &size));
    const std::string source(data, size);
    WebKitUserScript* user_script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
    g_bytes_unref(script);
  }
  g_signal_connect(content_, (std::string("script-message-received::") + kChannel).c_str(),
                   G_CALLBACK(OnScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content_, kChannel, kWorld);

  // A context of the view's own whose website data (cookies, local and session storage,
  // IndexedDB, caches, HSTS, service workers) lives in memory only and is gone when the program
  // ends. The default context would keep all of it in the user's data and cache folders, where a
  // login token outlives the login. Cookies leave the program only through the exchange.
  context_ = webkit_web_context_new_ephemeral();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_, nullptr));
  g_object_ref_sink(view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Every pop-up request reaches the new-window handler, which shows it in place; none is
  // dropped by a pop-up blocker on the way.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // The view reaches past the window's right and bottom edges and is clipped there; composited
  // drawing places the page relative to the view's full height and shows it shifted down, with
  // its top left unpainted. Drawing without compositing clips like any other widget.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  // The window has no place for downloads, and they would land in the user's folders (the
  // download folder, or the home folder itself).
  g_signal_connect(context_, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}

CExplorer1::~CExplorer1() {
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_func(context_, reinterpret_cast<gpointer>(OnDownloadStarted),
                                       nullptr);
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(context_);
}

void CExplorer1::Navigate(const std::string& address) {
  webkit_web_view_load_uri(view_, address.c_str());
}

void CExplorer1::OnScriptMessage(WebKitUserContentManager*,
                                 WebKitJavascriptResult* result,
                                 gpointer self) {
  auto* explorer = static_cast<CExplorer1*>(self);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!message || !jsc_value_is_object(message) || !explorer->on_document_complete_)
    return;
  bool present = true;
  const std::string address = StringProperty(message, "address", &present);
  const std::string text = StringProperty(message, "text", &present);
  const std::string cookie = StringProperty(message, "cookie", &present);
  if (!present || address.empty())
    return;
  explorer->on_document_complete_(address, text, cookie);
}

GtkWidget* CExplorer1::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  auto* explorer = static_cast<CExplorer1*>(self);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && *uri && explorer->on_new_window_)
    explorer->on_new_window_(uri);
  return nullptr;  // no new window, ever
}

gboolean CExplorer1::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  if (!static_cast<CExplorer1*>(self)->silent_)
    return FALSE;
  // Handled without showing anything: confirm answers "cancel", prompt nothing, and a
  // leave-page question lets the navigation go on.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

void CExplorer1::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* explorer = static_cast<CExplorer1*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      explorer->requested_ = uri ? uri : "";
      break;
    case WEBKIT_LOAD_COMMITTED:
      explorer->page_shown_ = true;
      break;
    case WEBKIT_LOAD_FINISHED:
      if (BlankedByTheView(explorer->requested_, uri ? uri : "") && explorer->on_load_failed_) {
        explorer->on_load_failed_(
            explorer->requested_,
            "the browser would not load this address (a port that browsers never use, or "
            "another blocked address)");
      }
      break;
    default:
      break;
  }
}

// "load-failed" is raised for the view's own page only; a frame that fails leaves the page up.
gboolean CExplorer1::OnLoadFailed(WebKitWebView*,
                                  WebKitLoadEvent,
                                  gchar* uri,
                                  GError* error,
                                  gpointer self) {
  auto* explorer = static_cast<CExplorer1*>(self);
  if (!LoadFailureEndsLogin(error, explorer->page_shown_) || !explorer->on_load_failed_)
    return FALSE;
  std::string message = error->message ? error->message : "";
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    message = "the address gives a file to download, not a page";
  }
  explorer->on_load_failed_(uri ? uri : "", message);
  return TRUE;  // no error page: the handler ends the login
}

void CExplorer1::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace weblogin
