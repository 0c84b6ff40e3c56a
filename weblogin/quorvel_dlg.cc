// Copyright the Velmora authors.

#include "weblogin/quorvel_dlg.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/utf16.h"
#include "include/login_exchange.h"
#include "weblogin/window_region.h"

namespace weblogin {

namespace {

// Window layout in pixels; every position but the window's own is relative to the window.
constexpr int kWindowWidth = 560;
constexpr int kWindowHeight = 395;
constexpr int kCornerEllipse = 3;
constexpr GdkRectangle kBrowserRect = {-2, 68, 563, 492};  // clipped by the window's edges
constexpr GdkRectangle kCloseRect = {530, 0, 30, 30};
constexpr GdkRectangle kMinimizeRect = {500, 0, 30, 30};
constexpr GdkRectangle kSwitchLoginRect = {491, 35, 69, 27};
constexpr GdkRectangle kTitleBarRect = {0, 0, 560, 70};
constexpr GdkRectangle kVersionLabelRect = {250, 29, 80, 21};
constexpr GdkRectangle kBottomBarRect = {0, 390, 560, 5};

constexpr char kBackgroundCss[] = "window, layout { background-color: #EEEEEE; }";
constexpr Rgb kVersionBackground = 0x993300;  // RGB 153, 51, 0
constexpr Rgb kVersionText = 0xFF9900;        // RGB 255, 153, 0
constexpr Rgb kBottomBarColor = 0xFF9900;
constexpr char kVersionFont[] = "微软雅黑";
constexpr int kVersionFontHeight = 20;
constexpr int kVersionFontWeight = 400;
constexpr char kVersionText8[] = "娱乐版 1.3";

constexpr char kErrorText[] = "系统出错！";
constexpr char kErrorCaption[] = "Error";

constexpr char kResourcePrefix[] = "/org/velmora/quorvel/";

GdkPixbuf* LoadPicture(const char* name) {
  const std::string path = std::string(kResourcePrefix) + name;
  return gdk_pixbuf_new_from_resource(path.c_str(), nullptr);
}

void Put(GtkWidget* layout, GtkWidget* child, const GdkRectangle& rect) {
  gtk_widget_set_size_request(child, rect.width, rect.height);
  gtk_layout_put(GTK_LAYOUT(layout), child, rect.x, rect.y);
}

// A modal message box with the warning sign, |text| and an OK button; returns when it is closed.
void ShowWarningBox(const char* text, const char* caption) {
  GtkWidget* box = gtk_dialog_new_with_buttons(caption, nullptr, GTK_DIALOG_MODAL, "OK",
                                               GTK_RESPONSE_OK, nullptr);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 16);
  if (GdkPixbuf* sign = LoadPicture("warning.png")) {
    gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_pixbuf(sign), FALSE, FALSE, 0);
    g_object_unref(sign);
  }
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(text), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), row, TRUE, TRUE, 0);
  gtk_widget_show_all(box);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK));
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

// A line of the program's log (its standard error, which the client's own inherits), for what
// the program refuses without ending the login; why a login ends goes back through the exchange.
void Say(const std::string& message) {
  std::fprintf(stderr, "Quorvel: %s\n", message.c_str());
  std::fflush(stderr);
}

// An address as the log shows it: secrets of a web address masked, control characters written
// out, and cut after 200 bytes (a data: address may be megabytes long).
std::string Shown(const std::string& address) {
  constexpr size_t kShownBytes = 200;
  const std::string masked = base::MaskUrlSecrets(address.substr(0, 4 * kShownBytes));
  std::string shown;
  for (const char c : masked) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  if (shown.size() <= kShownBytes && masked.size() == address.size())
    return shown;
  size_t cut = std::min(kShownBytes, shown.size());
  while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
    --cut;  // never half a character
  return shown.substr(0, cut) + "...";
}

}  // namespace

CQuorvelDlg::CQuorvelDlg() : loop_(g_main_loop_new(nullptr, FALSE)) {}

CQuorvelDlg::~CQuorvelDlg() {
  if (window_)
    gtk_widget_destroy(window_);
  g_main_loop_unref(loop_);
}

CQuorvelDlg::Outcome CQuorvelDlg::Run() {
  OnInitDialog();
  if (!ended_)
    g_main_loop_run(loop_);
  return outcome_;
}

void CQuorvelDlg::OnInitDialog() {
  // 1. The window and its icon, big and small.
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_title(GTK_WINDOW(window_), "");
  GList* icons = nullptr;
  for (const char* name : {"icon_16.png", "icon_32.png", "icon_48.png"}) {
    if (GdkPixbuf* icon = LoadPicture(name))
      icons = g_list_append(icons, icon);
  }
  gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
  g_list_free_full(icons, g_object_unref);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "realize", G_CALLBACK(OnRealize), this);

  // 2. The drop shadow belongs to the window manager's compositor on this platform; a
  //    borderless window cannot draw its own outside its shape.

  // 3. The button pictures.
  close_button_ = std::make_unique<CBitmapButton>();
  minimize_button_ = std::make_unique<CBitmapButton>();
  switch_login_button_ = std::make_unique<CBitmapButton>();
  GdkPixbuf* close_normal = LoadPicture("close_normal.png");
  GdkPixbuf* close_pressed = LoadPicture("close_pressed.png");
  GdkPixbuf* min_normal = LoadPicture("min_normal.png");
  GdkPixbuf* min_pressed = LoadPicture("min_pressed.png");
  GdkPixbuf* switch_login = LoadPicture("switch_login.png");
  close_button_->LoadBitmaps(close_normal, close_pressed, close_normal, close_normal);
  minimize_button_->LoadBitmaps(min_normal, min_pressed, min_normal, min_normal);
  switch_login_button_->LoadBitmaps(switch_login, switch_login, switch_login, switch_login);
  for (GdkPixbuf* p : {close_normal, close_pressed, min_normal, min_pressed, switch_login}) {
    if (p)
      g_object_unref(p);
  }
  close_button_->SetOnClick([this] { OnClose(); });
  minimize_button_->SetOnClick([this] { OnMinimize(); });
  switch_login_button_->SetOnClick([this] { OnSwitchLogin(); });

  // 4. The rounded outline (applied when the window is realised) and the background colour.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kBackgroundCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // 5. Size, place and dress every control.
  PlaceControls();
  gtk_window_move(GTK_WINDOW(window_), 0, 0);

  // 6. The request.
  uint8_t header[LOGIN_EXCHANGE_HEADER_BYTES] = {};
  char16_t address[LOGIN_EXCHANGE_ADDRESS_BYTES / sizeof(char16_t)] = {};
  if (!ReadRequest(header, address)) {
    ShowWarningBox(kErrorText, kErrorCaption);
    // An empty window at its start-up place, waiting to be closed.
    gtk_widget_show_all(window_);
    gtk_widget_hide(switch_login_button_->widget());
    return;
  }

  // 7. Centred on the primary screen, above other windows.
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle screen;
    gdk_monitor_get_geometry(monitor, &screen);
    gtk_window_move(GTK_WINDOW(window_), screen.x + (screen.width - kWindowWidth) / 2,
                    screen.y + (screen.height - kWindowHeight) / 2);
  }
  gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
  gtk_widget_show_all(window_);

  // 8. The result patterns are upper-cased by the detector on construction.

  // 9. The login page; pages stay silent; the switch-login button appears.
  std::string address8;
  base::UTF16ToUTF8(base::U16View(address), &address8);
  if (!IsWebAddress(address8)) {
    ReportLoadFailure(address8, "only http and https login pages are opened");
    return;
  }
  browser_->Navigate(address8);
  browser_->SetSilent(true);
  gtk_widget_show(switch_login_button_->widget());
  gtk_widget_grab_focus(browser_->widget());
}

void CQuorvelDlg::PlaceControls() {
  layout_ = gtk_layout_new(nullptr, nullptr);
  gtk_layout_set_size(GTK_LAYOUT(layout_), kWindowWidth, kWindowHeight);
  gtk_widget_set_size_request(layout_, kWindowWidth, kWindowHeight);
  gtk_widget_add_events(layout_, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(layout_, "button-press-event", G_CALLBACK(OnBackgroundPress), this);
  gtk_container_add(GTK_CONTAINER(window_), layout_);

  browser_ = std::make_unique<CExplorer1>();
  browser_->SetOnDocumentComplete([this](const std::string& address, const std::string& text,
                                         const std::string& cookie) {
    if (IsWebAddress(address)) {
      ReportResult(address, text, cookie);
      return;
    }
    std::u16string address16;
    if (!ended_ && base::UTF8ToUTF16(address, &address16) && detector_.IsResultAddress(address16)) {
      Say("ignored a result address that is not an http or https page: " + Shown(address));
    }
  });
  browser_->SetOnNewWindow([this](const std::string& address) {
    if (ended_)
      return;
    if (!IsWebAddress(address)) {
      Say("refused a pop-up to " + Shown(address) + ": only http and https pages open");
      return;
    }
    browser_->Navigate(address);
  });
  browser_->SetOnLoadFailed([this](const std::string& address, const std::string& message) {
    ReportLoadFailure(address, message);
  });

  title_bar_ = std::make_unique<CxStatic>(CxStatic::Align::kLeft, false);
  version_label_ = std::make_unique<CxStatic>(CxStatic::Align::kCenter, false);
  bottom_bar_ = std::make_unique<CxStatic>(CxStatic::Align::kLeft, false);
  if (GdkPixbuf* banner = LoadPicture("title_banner.png")) {
    title_bar_->SetBitmap(banner);
    g_object_unref(banner);
  }
  version_label_->SetBkColor(kVersionBackground);
  version_label_->SetTextColor(kVersionText);
  version_label_->SetFont(kVersionFont, kVersionFontHeight, kVersionFontWeight);
  version_label_->SetText(kVersionText8);
  bottom_bar_->SetBkColor(kBottomBarColor);

  // Bottom of the stack first: the browser, then the banner with the label and bar over it,
  // the buttons on top.
  Put(layout_, browser_->widget(), kBrowserRect);
  Put(layout_, title_bar_->widget(), kTitleBarRect);
  Put(layout_, version_label_->widget(), kVersionLabelRect);
  Put(layout_, bottom_bar_->widget(), kBottomBarRect);
  Put(layout_, switch_login_button_->widget(), kSwitchLoginRect);
  Put(layout_, minimize_button_->widget(), kMinimizeRect);
  Put(layout_, close_button_->widget(), kCloseRect);
  gtk_widget_set_no_show_all(switch_login_button_->widget(), TRUE);
  gtk_widget_hide(switch_login_button_->widget());
}

void CQuorvelDlg::ReportResult(const std::string& address,
                               const std::string& text,
                               const std::string& cookie) {
  if (ended_)
    return;
  std::u16string address16;
  std::u16string text16;
  std::u16string cookie16;
  if (!base::UTF8ToUTF16(address, &address16) || !detector_.IsResultAddress(address16))
    return;
  if (!base::UTF8ToUTF16(text, &text16) || !base::UTF8ToUTF16(cookie, &cookie16))
    return;
  if (!detector_.IsResult(address16, text16))
    return;
  // A result the exchange cannot hold ends the login with the reason, not with nothing.
  std::string too_large;
  if (text16.size() > LOGIN_EXCHANGE_MAX_RESULT_UNITS) {
    too_large = "result larger than " +
                std::to_string(size_t{LOGIN_EXCHANGE_MAX_RESULT_UNITS} * sizeof(char16_t)) +
                " bytes";
  } else if (cookie16.size() > LOGIN_EXCHANGE_MAX_COOKIE_UNITS) {
    too_large = "cookie larger than " +
                std::to_string(size_t{LOGIN_EXCHANGE_MAX_COOKIE_UNITS} * sizeof(char16_t)) +
                " bytes";
  }
  if (!too_large.empty()) {
    WriteFailure(base::UTF8ToUTF16(too_large).c_str());
    EndDialog(Outcome::kCancelled);
    return;
  }
  const bool written = WriteResult(text16.c_str(), cookie16.c_str());
  EndDialog(written ? Outcome::kConfirmed : Outcome::kCancelled);
}

void CQuorvelDlg::ReportLoadFailure(const std::string& address, const std::string& message) {
  if (ended_)
    return;
  std::u16string reason;
  if (!base::UTF8ToUTF16("the login page could not be loaded: " + address + ": " + message,
                         &reason))
    reason = u"the login page could not be loaded";
  if (reason.size() > LOGIN_EXCHANGE_MAX_REASON_UNITS) {
    reason.resize(LOGIN_EXCHANGE_MAX_REASON_UNITS);
    if (reason.back() >= 0xD800 && reason.back() <= 0xDBFF)
      reason.pop_back();  // never half a pair
  }
  WriteFailure(reason.c_str());
  EndDialog(Outcome::kCancelled);
}

void CQuorvelDlg::EndDialog(Outcome outcome) {
  if (ended_)
    return;
  ended_ = true;
  outcome_ = outcome;
  if (window_)
    gtk_widget_hide(window_);
  g_main_loop_quit(loop_);
}

void CQuorvelDlg::OnClose() {
  EndDialog(Outcome::kCancelled);
}

void CQuorvelDlg::OnMinimize() {
  gtk_window_iconify(GTK_WINDOW(window_));
}

void CQuorvelDlg::OnSwitchLogin() {
  std::string pattern;
  std::string result;
  base::UTF16ToUTF8(detector_.second_pattern(), &pattern);
  base::UTF16ToUTF8(kSwitchLoginResult, &result);
  ReportResult(pattern, result, std::string());
}

gboolean CQuorvelDlg::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  // Enter is swallowed before anything below the window sees it, the page included: it neither
  // submits a form nor presses a button.
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean CQuorvelDlg::OnBackgroundPress(GtkWidget*, GdkEventButton* event, gpointer self) {
  // A press that no control took (the banner, label and bars let presses through) moves the
  // borderless window, as a title bar would.
  auto* dialog = static_cast<CQuorvelDlg*>(self);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY)
    return FALSE;
  gtk_window_begin_move_drag(GTK_WINDOW(dialog->window_), static_cast<gint>(event->button),
                             static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                             event->time);
  return TRUE;
}

gboolean CQuorvelDlg::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<CQuorvelDlg*>(self)->EndDialog(Outcome::kCancelled);
  return TRUE;
}

void CQuorvelDlg::OnRealize(GtkWidget* widget, gpointer) {
  cairo_region_t* region = cairo_region_create();
  for (const RegionSpan& span :
       RoundedRectSpans(kWindowWidth, kWindowHeight, kCornerEllipse, kCornerEllipse)) {
    const cairo_rectangle_int_t row = {span.x0, span.y, span.x1 - span.x0, 1};
    cairo_region_union_rectangle(region, &row);
  }
  gtk_widget_shape_combine_region(widget, region);
  cairo_region_destroy(region);
}

}  // namespace weblogin
