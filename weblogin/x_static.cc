// Copyright the Velmora authors.

#include "weblogin/x_static.h"

#include <algorithm>
#include <cctype>

namespace weblogin {

namespace {

// Splits 0xRRGGBB into cairo's 0..1 channels; for example, 0xF0F0F0 becomes about 0.941 in each
// channel.
void SetSourceRgb(cairo_t* cr, Rgb color) {
  cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       (color & 0xFF) / 255.0);
}

void AddColorStop(cairo_pattern_t* pattern, double offset, Rgb color) {
  cairo_pattern_add_color_stop_rgb(pattern, offset, ((color >> 16) & 0xFF) / 255.0,
                                   ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0);
}

// The dialog's own font: "宋体" at 12 points, bold.
constexpr char kDefaultFont[] = "宋体 Bold 12";

}  // namespace

CxStatic::CxStatic(Align align, bool center_image)
    : widget_(gtk_drawing_area_new()), align_(align), center_image_(center_image) {
  // Sinks the floating reference, so this object holds the widget until the destructor's unref,
  // even if the widget is never put into a container.
  g_object_ref_sink(widget_);
  font_ = pango_font_description_from_string(kDefaultFont);
  g_signal_connect(widget_, "draw", G_CALLBACK(OnDraw), this);
  // The table is static so it outlives the call. Only URI lists are accepted, and
  // GTK_DEST_DEFAULT_ALL lets GTK handle the highlight, the drop and finishing the drag.
  static const GtkTargetEntry kFiles[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(widget_, GTK_DEST_DEFAULT_ALL, kFiles, 1, GDK_ACTION_COPY);
  g_signal_connect(widget_, "drag-data-received", G_CALLBACK(OnDragDataReceived), this);
}

CxStatic::~CxStatic() {
  // Disconnects first, because a container can keep the widget alive and its signals must not
  // reach a destroyed object.
  g_signal_handlers_disconnect_by_data(widget_, this);
  g_object_unref(widget_);
  if (bitmap_)
    g_object_unref(bitmap_);
  pango_font_description_free(font_);
}

void CxStatic::Repaint() {
  // Setters only store their value; the drawing itself happens later, through OnDraw.
  gtk_widget_queue_draw(widget_);
}

void CxStatic::SetText(const std::string& text_utf8) {
  text_ = text_utf8;
  Repaint();
}

void CxStatic::SetBkColor(Rgb color) {
  back_color_ = color;
  Repaint();
}

void CxStatic::SetTextColor(Rgb color) {
  text_color_ = color;
  Repaint();
}

void CxStatic::SetGradient(Rgb second_color, GradientMode mode) {
  second_color_ = second_color;
  gradient_ = mode;
  Repaint();
}

void CxStatic::SetTransparent(bool transparent) {
  transparent_ = transparent;
  Repaint();
}

void CxStatic::SetFont(const std::string& face, int height_px, int weight) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, face.c_str());
  // The 400/700 weight scale matches PangoWeight's values, so the weight is cast directly.
  pango_font_description_set_weight(font, static_cast<PangoWeight>(weight));
  // A positive font height is the character cell (ascent + descent), not the em size: measure
  // the face at |height_px| and scale so that its cell comes out at |height_px|.
  pango_font_description_set_absolute_size(font, height_px * PANGO_SCALE);
  PangoContext* context = gtk_widget_get_pango_context(widget_);
  if (PangoFontMetrics* metrics = pango_context_get_metrics(context, font, nullptr)) {
    const int cell =
        pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    // When the metrics are missing or the cell is zero, the font keeps the unscaled size.
    if (cell > 0) {
      // The new size is height squared divided by the measured cell. For example, at 16 px a face
      // whose cell measures 20 px becomes 16*16/20 = 12.8 px, so its cell comes out at about 16.
      pango_font_description_set_absolute_size(
          font, static_cast<double>(height_px) * PANGO_SCALE * height_px * PANGO_SCALE / cell);
    }
  }
  // The old description is freed only after the new one is complete.
  pango_font_description_free(font_);
  font_ = font;
  Repaint();
}

void CxStatic::SetBitmap(GdkPixbuf* bitmap) {
  // Takes the new reference before dropping the old one, so passing the current bitmap again does
  // not free it.
  if (bitmap)
    g_object_ref(bitmap);
  if (bitmap_)
    g_object_unref(bitmap_);
  bitmap_ = bitmap;
  Repaint();
}

std::string CxStatic::DroppedBitmapPath(const std::vector<std::string>& uris) {
  if (uris.size() != 1)
    return std::string();
  // Returns null for URIs that are not local files, and decodes percent escapes.
  gchar* path = g_filename_from_uri(uris[0].c_str(), nullptr, nullptr);
  if (!path)
    return std::string();
  std::string result(path);
  g_free(path);
  // A name shorter than four characters cannot end in ".bmp".
  if (result.size() < 4)
    return std::string();
  std::string extension = result.substr(result.size() - 4);
  // Converts through unsigned char, so bytes above 127 never reach tolower as negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".bmp" ? result : std::string();
}

gboolean CxStatic::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  static_cast<CxStatic*>(self)->Draw(cr, gtk_widget_get_allocated_width(widget),
                                     gtk_widget_get_allocated_height(widget));
  // Returning TRUE stops any later draw handlers from running.
  return TRUE;
}

void CxStatic::OnDragDataReceived(GtkWidget*,
                                  GdkDragContext*,
                                  gint,
                                  gint,
                                  GtkSelectionData* data,
                                  guint,
                                  guint,
                                  gpointer self) {
  gchar** uris = gtk_selection_data_get_uris(data);
  std::vector<std::string> list;
  // The URI list is null when the data is not a URI list; the loop handles that, and the copies
  // outlive the freed array.
  for (gchar** u = uris; u && *u; ++u)
    list.emplace_back(*u);
  g_strfreev(uris);
  const std::string path = DroppedBitmapPath(list);
  if (path.empty())
    return;
  // The control keeps its size; the new picture is stretched over it like the old one.
  if (GdkPixbuf* bitmap = gdk_pixbuf_new_from_file(path.c_str(), nullptr)) {
    static_cast<CxStatic*>(self)->SetBitmap(bitmap);
    // SetBitmap took its own reference; this drops the loader's reference.
    g_object_unref(bitmap);
  }
}

void CxStatic::Draw(cairo_t* cr, int width, int height) {
  // Drawn off-screen first and copied in one go, so the control never flickers half-drawn.
  cairo_push_group(cr);
  // A bitmap takes precedence over the colour, the gradient and the transparent flag.
  if (bitmap_) {
    // The picture's last column and row are left out of the stretch, as the original control's
    // source rectangle did; nearest-neighbour keeps the artwork's hard edges.
    const int source_width = std::max(1, gdk_pixbuf_get_width(bitmap_) - 1);
    const int source_height = std::max(1, gdk_pixbuf_get_height(bitmap_) - 1);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_scale(cr, static_cast<double>(width) / source_width,
                static_cast<double>(height) / source_height);
    gdk_cairo_set_source_pixbuf(cr, bitmap_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  } else if (!transparent_) {
    if (gradient_ != GradientMode::kNone) {
      // Runs from the background colour at the left or top to the second colour at the right or
      // bottom.
      cairo_pattern_t* pattern = gradient_ == GradientMode::kHorizontal
                                     ? cairo_pattern_create_linear(0, 0, width, 0)
                                     : cairo_pattern_create_linear(0, 0, 0, height);
      AddColorStop(pattern, 0, back_color_);
      AddColorStop(pattern, 1, second_color_);
      cairo_set_source(cr, pattern);
      cairo_paint(cr);
      cairo_pattern_destroy(pattern);
    } else {
      SetSourceRgb(cr, back_color_);
      cairo_paint(cr);
    }
  }
  if (!text_.empty()) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget_, text_.c_str());
    pango_layout_set_font_description(layout, font_);
    int text_width = 0;
    int text_height = 0;
    pango_layout_get_pixel_size(layout, &text_width, &text_height);
    int x = 0;
    // For example, a 200-wide control with 50-wide text gives x = 75. Text wider than the control
    // gets a negative x.
    if (align_ == Align::kCenter)
      x = (width - text_width) / 2;
    else if (align_ == Align::kRight)
      x = width - text_width;
    // Without the centre-image style, the text sits at the top.
    const int y = center_image_ ? (height - text_height) / 2 : 0;
    SetSourceRgb(cr, text_color_);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  // Composites the finished group onto the widget in a single paint.
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
}

}  // namespace weblogin
