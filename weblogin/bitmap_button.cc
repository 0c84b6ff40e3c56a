// Copyright the Velmora authors.

#include "weblogin/bitmap_button.h"

namespace weblogin {

namespace {

// Takes the new reference before dropping the old one, so putting the picture a slot already holds
// back into it never frees it mid-swap. For example, with slot P at refcount 1, the ref raises it
// to 2 and the unref lowers it back to 1. A null picture just empties the slot.
void Replace(GdkPixbuf** slot, GdkPixbuf* picture) {
  if (picture)
    g_object_ref(picture);
  if (*slot)
    g_object_unref(*slot);
  *slot = picture;
}

}  // namespace

CBitmapButton::CBitmapButton() : widget_(gtk_drawing_area_new()) {
  // Sinks the floating reference into one the button holds, so the widget outlives being added to
  // and removed from a container; the destructor's unref balances it.
  g_object_ref_sink(widget_);
  // A drawing area gets no button or crossing events unless it asks for them; without these masks
  // the press, release and crossing handlers would never run.
  gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(widget_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(widget_, "button-press-event", G_CALLBACK(OnPress), this);
  g_signal_connect(widget_, "button-release-event", G_CALLBACK(OnRelease), this);
  g_signal_connect(widget_, "enter-notify-event", G_CALLBACK(OnCrossing), this);
  g_signal_connect(widget_, "leave-notify-event", G_CALLBACK(OnCrossing), this);
}

CBitmapButton::~CBitmapButton() {
  // Disconnects first: a container may still hold the widget, and a later event must not reach
  // handlers whose |self| is this destroyed button.
  g_signal_handlers_disconnect_by_data(widget_, this);
  g_object_unref(widget_);
  Replace(&normal_, nullptr);
  Replace(&pressed_, nullptr);
  Replace(&focused_, nullptr);
  Replace(&disabled_, nullptr);
}

void CBitmapButton::LoadBitmaps(GdkPixbuf* normal,
                                GdkPixbuf* pressed,
                                GdkPixbuf* focused,
                                GdkPixbuf* disabled) {
  Replace(&normal_, normal);
  Replace(&pressed_, pressed);
  Replace(&focused_, focused);
  Replace(&disabled_, disabled);
  gtk_widget_queue_draw(widget_);
}

GdkPixbuf* CBitmapButton::CurrentBitmap() const {
  GdkPixbuf* picture = nullptr;
  // Picks by priority: disabled, then pressed (only while held with the pointer inside), then
  // focused. A missing picture for the chosen state falls back to normal_, which may also be null;
  // OnDraw then paints nothing.
  if (!gtk_widget_is_sensitive(widget_))
    picture = disabled_;
  else if (button_down_ && pointer_inside_)
    picture = pressed_;
  else if (gtk_widget_has_focus(widget_))
    picture = focused_;
  return picture ? picture : normal_;
}

gboolean CBitmapButton::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  if (GdkPixbuf* picture = static_cast<CBitmapButton*>(self)->CurrentBitmap()) {
    gdk_cairo_set_source_pixbuf(cr, picture, 0, 0);
    cairo_paint(cr);
  }
  return TRUE;
}

gboolean CBitmapButton::OnPress(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* button = static_cast<CBitmapButton*>(self);
  // Taking only GDK_BUTTON_PRESS skips the extra double- and triple-click press events.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    button->button_down_ = true;
    button->pointer_inside_ = true;
    gtk_widget_queue_draw(widget);
  }
  return TRUE;
}

gboolean CBitmapButton::OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* button = static_cast<CBitmapButton*>(self);
  if (event->button != GDK_BUTTON_PRIMARY || !button->button_down_)
    return TRUE;
  button->button_down_ = false;
  // The range is half-open in widget coordinates: with a width of 100, x = 100 is already outside.
  // A release dragged off the button therefore clears the press without a click.
  const bool inside = event->x >= 0 && event->y >= 0 &&
                      event->x < gtk_widget_get_allocated_width(widget) &&
                      event->y < gtk_widget_get_allocated_height(widget);
  // The state is reset and the redraw queued before the handler runs, because the handler must be
  // the last thing that touches the button.
  gtk_widget_queue_draw(widget);
  // The handler may end the program's main loop; nothing of the button is touched after it.
  if (inside && button->on_click_)
    button->on_click_();
  return TRUE;
}

gboolean CBitmapButton::OnCrossing(GtkWidget* widget, GdkEventCrossing* event, gpointer self) {
  auto* button = static_cast<CBitmapButton*>(self);
  // The enter event sets the flag and the leave event clears it. Only the pressed picture depends
  // on it, so a redraw is needed only while the button is held.
  button->pointer_inside_ = event->type == GDK_ENTER_NOTIFY;
  if (button->button_down_)
    gtk_widget_queue_draw(widget);
  return FALSE;
}

}  // namespace weblogin
