// Copyright the Velmora authors.
// CBitmapButton: a button drawn entirely from pictures, one per state (normal, pressed,
// focused, disabled), with no theme frame around it.
//
// Owns its widget until the widget is put into a container; lives on the UI thread. The click
// handler runs on that thread after the button was pressed and released over it.

#ifndef WEBLOGIN_BITMAP_BUTTON_H_
#define WEBLOGIN_BITMAP_BUTTON_H_

#include <gtk/gtk.h>

#include <functional>

namespace weblogin {

class CBitmapButton {
 public:
  CBitmapButton();
  ~CBitmapButton();

  CBitmapButton(const CBitmapButton&) = delete;
  CBitmapButton& operator=(const CBitmapButton&) = delete;

  GtkWidget* widget() const { return widget_; }

  // The button keeps a reference to each picture; a null picture falls back to |normal|.
  void LoadBitmaps(GdkPixbuf* normal, GdkPixbuf* pressed, GdkPixbuf* focused, GdkPixbuf* disabled);
  void SetOnClick(std::function<void()> on_click) { on_click_ = std::move(on_click); }

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnCrossing(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
  GdkPixbuf* CurrentBitmap() const;

  GtkWidget* widget_;
  GdkPixbuf* normal_ = nullptr;
  GdkPixbuf* pressed_ = nullptr;
  GdkPixbuf* focused_ = nullptr;
  GdkPixbuf* disabled_ = nullptr;
  bool button_down_ = false;  // the left button went down on this button and is still held
  bool pointer_inside_ = false;
  std::function<void()> on_click_;
};

}  // namespace weblogin

#endif  // WEBLOGIN_BITMAP_BUTTON_H_
