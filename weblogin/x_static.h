// Copyright the Velmora authors.
// CxStatic: a skinned static control. Draws a stretched bitmap, or a solid or two-colour
// gradient background, then its text in its own font and colour. It takes no clicks (they fall
// through to the window behind it) and accepts one dropped ".bmp" file as its new background.
//
// Owns its drawing-area widget until the widget is put into a container; lives on the UI thread.

#ifndef WEBLOGIN_X_STATIC_H_
#define WEBLOGIN_X_STATIC_H_

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace weblogin {

// A colour as 0xRRGGBB.
using Rgb = uint32_t;

class CxStatic {
 public:
  enum class Align { kLeft, kCenter, kRight };
  enum class GradientMode { kNone, kHorizontal, kVertical };

  // |align| and |center_image| are the static style's text placement: left, centred or right,
  // and vertically centred with the centre-image style (otherwise at the top).
  CxStatic(Align align, bool center_image);
  ~CxStatic();

  CxStatic(const CxStatic&) = delete;
  CxStatic& operator=(const CxStatic&) = delete;

  GtkWidget* widget() const { return widget_; }

  // Each setter repaints the control.
  void SetText(const std::string& text_utf8);
  void SetBkColor(Rgb color);
  void SetTextColor(Rgb color);
  // A second colour with a gradient mode: horizontal or vertical from the background colour.
  void SetGradient(Rgb second_color, GradientMode mode);
  void SetTransparent(bool transparent);
  // Face name, cell height in pixels (as a positive font height) and weight (400 normal,
  // 700 bold).
  void SetFont(const std::string& face, int height_px, int weight);
  // Background bitmap, stretched over the control; the control keeps a reference. Null clears.
  void SetBitmap(GdkPixbuf* bitmap);

  // The one path among dropped file URIs that becomes the background: exactly one local file
  // whose name ends in ".bmp" in any letter case. Empty otherwise.
  static std::string DroppedBitmapPath(const std::vector<std::string>& uris);

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static void OnDragDataReceived(GtkWidget* widget,
                                 GdkDragContext* context,
                                 gint x,
                                 gint y,
                                 GtkSelectionData* data,
                                 guint info,
                                 guint time,
                                 gpointer self);
  void Draw(cairo_t* cr, int width, int height);
  void Repaint();

  GtkWidget* widget_;
  Align align_;
  bool center_image_;
  std::string text_;
  Rgb back_color_ = 0xF0F0F0;
  Rgb second_color_ = 0xF0F0F0;
  GradientMode gradient_ = GradientMode::kNone;
  Rgb text_color_ = 0x000000;
  bool transparent_ = false;
  PangoFontDescription* font_ = nullptr;
  GdkPixbuf* bitmap_ = nullptr;
};

}  // namespace weblogin

#endif  // WEBLOGIN_X_STATIC_H_
