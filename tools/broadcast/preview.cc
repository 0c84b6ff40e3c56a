// Copyright the Velmora authors.

#include "tools/broadcast/preview.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/input_file.h"
#include "tools/broadcast/broadcast_session.h"

namespace broadcast {
namespace {

// How often the window's loop asks the engine for a new picture; well above any output rate.
constexpr guint kTickMs = 5;
// RunPreview keeps the window's requested width at or below this and scales the height to match;
// drawing still fits the picture to whatever size the window really gets.
constexpr int kLargestShownWidth = 960;

// Top-down RGB rows of width * 3 from the engine's bottom-up BGR ones.
GdkPixbuf* ToPixbuf(const std::vector<uint8_t>& frame, int width, int height) {
  // Bytes in one source row, with no padding; a 640x480 frame must hold at least 921600 bytes, and
  // a shorter frame or a non-positive size gives null instead of a read past the end.
  const size_t row = static_cast<size_t>(width) * 3;
  if (width <= 0 || height <= 0 || frame.size() < row * height)
    return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (pixbuf == nullptr)
    return nullptr;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // The pixbuf's rows may be padded, so output rows are addressed by this stride, while input rows
  // are addressed by width * 3.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    // Output row y comes from source row height - 1 - y, which turns the bottom-up rows top-down.
    const uint8_t* in = frame.data() + row * (height - 1 - y);
    guchar* out = pixels + static_cast<size_t>(stride) * y;
    for (int x = 0; x < width; ++x) {
      // Bytes 0 and 2 of each pixel are swapped to turn blue-green-red into red-green-blue; green
      // stays in place.
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  return pixbuf;
}

// State the callbacks share through their user-data pointer; it lives on RunPreview's stack, which
// is why the timer, the status observer and the window are all removed before that function
// returns.
struct Window {
  BroadcastSession* session = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* picture = nullptr;
  GtkWidget* status = nullptr;
  GdkPixbuf* shown = nullptr;  // the last picture converted, owned
  uint64_t shown_serial = 0;
  guint timer = 0;
};

// Paints black, then fits the picture centred at the smaller of the two scale ratios: 960x540 in
// an 800x600 area scales by 0.833 to 800x450, shifted down (600 - 450) / 2 = 75.
gboolean OnDraw(GtkWidget* widget, cairo_t* cairo, gpointer data) {
  auto* window = static_cast<Window*>(data);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  cairo_set_source_rgb(cairo, 0, 0, 0);
  cairo_paint(cairo);
  if (window->shown == nullptr)
    return TRUE;
  const double scale = std::min(static_cast<double>(width) / gdk_pixbuf_get_width(window->shown),
                                static_cast<double>(height) / gdk_pixbuf_get_height(window->shown));
  cairo_translate(cairo, (width - gdk_pixbuf_get_width(window->shown) * scale) / 2,
                  (height - gdk_pixbuf_get_height(window->shown) * scale) / 2);
  cairo_scale(cairo, scale, scale);
  gdk_cairo_set_source_pixbuf(cairo, window->shown, 0, 0);
  cairo_paint(cairo);
  return TRUE;
}

// The session calls this through the observer set in RunPreview; it copies the session's current
// status line into the label.
void OnStatus(void* data) {
  auto* window = static_cast<Window*>(data);
  gtk_label_set_text(GTK_LABEL(window->status), window->session->status_line().c_str());
}

// Drives the session from the main loop; when Tick reports the end, the timer id is zeroed because
// returning G_SOURCE_REMOVE already removes the source, and the loop is quit.
gboolean OnTick(gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (!window->session->Tick()) {
    window->timer = 0;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (window->session->frame_serial() != window->shown_serial) {
    // The serial is taken even if conversion fails, so a bad frame is not converted again on every
    // tick.
    window->shown_serial = window->session->frame_serial();
    GdkPixbuf* pixbuf =
        ToPixbuf(window->session->frame(), window->session->width(), window->session->height());
    // The old picture is released only once a new one exists, so a failed conversion leaves the
    // last good picture on screen.
    if (pixbuf != nullptr) {
      if (window->shown != nullptr)
        g_object_unref(window->shown);
      window->shown = pixbuf;
      gtk_widget_queue_draw(window->picture);
    }
  }
  return G_SOURCE_CONTINUE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->session->RequestStop();
  return TRUE;  // the tick ends the loop; the window goes with the program
}

}  // namespace

// gtk_init_check reports failure instead of exiting, so the caller can print the reason; the
// message names DISPLAY's value when it is set.
bool InitPreview(int* argc, char*** argv, std::string* error) {
  if (!gtk_init_check(argc, argv)) {
    *error = g_getenv("DISPLAY")
                 ? std::string("cannot open the display '") + g_getenv("DISPLAY") + "'"
                 : "no display (DISPLAY is not set)";
    return false;
  }
  return true;
}

void RunPreview(BroadcastSession* session) {
  Window window;
  window.session = session;
  window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window.window), "velmora_broadcast preview");
  int shown_width = session->width();
  int shown_height = session->height();
  if (shown_width > kLargestShownWidth) {
    // Height is multiplied before dividing, to keep precision in integer arithmetic: 1920x1080
    // gives 1080 * 960 / 1920 = 540.
    shown_height = shown_height * kLargestShownWidth / shown_width;
    shown_width = kLargestShownWidth;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  window.picture = gtk_drawing_area_new();
  gtk_widget_set_size_request(window.picture, shown_width, shown_height);
  // The picture takes any extra height; the status label is packed below at its natural height.
  gtk_widget_set_vexpand(window.picture, TRUE);
  g_signal_connect(window.picture, "draw", G_CALLBACK(OnDraw), &window);
  window.status = gtk_label_new("starting...");
  gtk_label_set_xalign(GTK_LABEL(window.status), 0);
  // A long status line is cut with an ellipsis instead of widening the window.
  gtk_label_set_ellipsize(GTK_LABEL(window.status), PANGO_ELLIPSIZE_END);
  PangoAttrList* attributes = pango_attr_list_new();
  // A fixed-width font keeps the padded numbers of the status line from shifting as they change.
  pango_attr_list_insert(attributes, pango_attr_family_new("monospace"));
  gtk_label_set_attributes(GTK_LABEL(window.status), attributes);
  pango_attr_list_unref(attributes);
  gtk_widget_set_margin_start(window.status, 6);
  gtk_widget_set_margin_top(window.status, 4);
  gtk_widget_set_margin_bottom(window.status, 4);
  gtk_box_pack_start(GTK_BOX(box), window.picture, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), window.status, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window.window), box);
  g_signal_connect(window.window, "delete-event", G_CALLBACK(OnDelete), &window);
  // Cleared again after the loop ends, so the session holds no pointer to this stack Window once
  // the function returns.
  session->set_status_observer(OnStatus, &window);
  gtk_widget_show_all(window.window);
  // The id stays nonzero only while the timer is installed; OnTick zeroes it when it removes
  // itself, so it is removed below only if the loop ended otherwise.
  window.timer = g_timeout_add(kTickMs, OnTick, &window);
  gtk_main();
  if (window.timer != 0)
    g_source_remove(window.timer);
  session->set_status_observer(nullptr, nullptr);
  gtk_widget_destroy(window.window);
  if (window.shown != nullptr)
    g_object_unref(window.shown);
  // Pending events are processed so that destroying the window takes effect before the caller goes
  // on to finish the session.
  while (gtk_events_pending())
    gtk_main_iteration();
}

bool WritePng(const std::string& path,
              const std::vector<uint8_t>& frame,
              int width,
              int height,
              std::string* error) {
  // ToPixbuf also checks that the frame is large enough for width and height.
  GdkPixbuf* pixbuf = ToPixbuf(frame, width, height);
  if (pixbuf == nullptr) {
    *error = "the picture is incomplete";
    return false;
  }
  // Opened without blocking (a FIFO would wait for a reader), checked to be a regular file on
  // the descriptor, and emptied only then; every write's failure keeps the system's reason.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  struct stat info = {};
  std::string why;
  if (fd < 0) {
    why = std::strerror(errno);
  } else if (fstat(fd, &info) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = base::NotARegularFile(info.st_mode);
  } else if (ftruncate(fd, 0) != 0) {
    why = std::strerror(errno);
  }
  if (why.empty()) {
    // The lambda captures nothing so it can serve as a plain function pointer; the descriptor and
    // the reason slot reach it through the user pointer.
    struct Sink {
      int fd;
      std::string* why;
    } sink{fd, &why};
    GError* failure = nullptr;
    const auto write_all = [](const gchar* data, gsize size, GError** /*failure*/,
                              gpointer user) -> gboolean {
      auto* to = static_cast<Sink*>(user);
      while (size > 0) {
        // Partial writes are continued, EINTR is retried, and a write of zero bytes counts as an
        // I/O error so the loop cannot spin.
        const ssize_t done = write(to->fd, data, size);
        if (done < 0 && errno == EINTR)
          continue;
        if (done <= 0) {
          *to->why = std::strerror(done < 0 ? errno : EIO);
          return FALSE;
        }
        data += done;
        size -= static_cast<gsize>(done);
      }
      return TRUE;
    };
    // A system reason already stored by the callback takes precedence over GdkPixbuf's own
    // message.
    if (!gdk_pixbuf_save_to_callback(pixbuf, write_all, &sink, "png", &failure, nullptr) &&
        why.empty())
      why = failure != nullptr ? failure->message : "unknown error";
    g_clear_error(&failure);
  }
  // A close failure is reported only if nothing failed before it.
  if (fd >= 0 && close(fd) != 0 && why.empty())
    why = std::strerror(errno);
  g_object_unref(pixbuf);
  if (!why.empty()) {
    *error = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace broadcast
