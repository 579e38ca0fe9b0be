// The GTK back end of the clipboard: CLIPBOARD selection through GtkClipboard (text, pixbuf
// images, text/uri-list). Leaves out the PRIMARY selection and formats other than these three.
#include <gtk/gtk.h>  // GtkClipboard, GdkPixbuf

#include "os/clipboard/Clipboard.hpp"
#include "os/dialogs/Dialogs.hpp"

namespace qil::os {
namespace {

// Bounds how long a call may wait to begin, not how long it runs. One that has not begun by then
// is dropped, so it can't touch the caller's locals later.
constexpr std::chrono::seconds kWait{5};

// Every clipboard function goes through here. GTK has to be started first, because CallOnGtkThread
// refuses calls until it is. The lambdas capture locals by reference, which holds because a true
// return means `run` has finished. On false those locals keep their initial values, and the
// readers return these as "nothing there".
template <class F>
bool OnGtk(F run) {
  if (!InitGtk()) return false;
  return CallOnGtkThread(run, kWait);
}

GtkClipboard* Board() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// GTK calls this when another program asks for the data ClipboardClear put on offer. Leaving the
// selection data unset tells that program there is none.
void Offer(GtkClipboard*, GtkSelectionData*, guint, gpointer) {}
// Called when the selection passes to another owner. ClipboardClear hands over null as user data,
// so there is nothing to free.
void Forget(GtkClipboard*, gpointer) {}

}  // namespace

bool ClipboardHas(ClipboardFormat format) {
  bool has = false;
  OnGtk([&] {
    GdkAtom* targets = nullptr;
    gint count = 0;
    // Asks the owner for its list of formats without fetching the data. False means no list came,
    // so there is no array to free.
    if (!gtk_clipboard_wait_for_targets(Board(), &targets, &count)) return;
    switch (format) {
      case ClipboardFormat::Text:
        has = gtk_targets_include_text(targets, count);
        break;
      case ClipboardFormat::Image:
        // FALSE accepts every image type GdkPixbuf can read, not only those it can also write.
        has = gtk_targets_include_image(targets, count, FALSE);
        break;
      case ClipboardFormat::FilePaths:
        has = gtk_targets_include_uri(targets, count);
        break;
      case ClipboardFormat::None:
        break;
    }
    // Frees the array alone; atoms are interned by GDK and are not owned by the list.
    g_free(targets);
  });
  return has;
}

// Tests one target list for all three formats, so the answer describes a single state of the
// clipboard even if its owner changes meanwhile. A copy that offers both text and a picture
// reports Text.
ClipboardFormat ClipboardFirstFormat() {
  ClipboardFormat first = ClipboardFormat::None;
  OnGtk([&] {
    GdkAtom* targets = nullptr;
    gint count = 0;
    if (!gtk_clipboard_wait_for_targets(Board(), &targets, &count)) return;
    if (gtk_targets_include_text(targets, count)) {
      first = ClipboardFormat::Text;
    } else if (gtk_targets_include_image(targets, count, FALSE)) {
      first = ClipboardFormat::Image;
    } else if (gtk_targets_include_uri(targets, count)) {
      first = ClipboardFormat::FilePaths;
    }
    g_free(targets);
  });
  return first;
}

std::string ClipboardText() {
  std::string text;
  OnGtk([&] {
    if (gchar* utf8 = gtk_clipboard_wait_for_text(Board())) {
      text = utf8;
      g_free(utf8);
    }
  });
  return text;
}

// Width and height are set only after every check has passed, so a refused image stays 0 x 0 with
// no pixels. A `maxSide` of 0 or less refuses every image.
ClipboardImage ClipboardGetImage(int32_t maxSide) {
  ClipboardImage image;
  OnGtk([&] {
    GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(Board());
    if (!pixbuf) return;
    const int w = gdk_pixbuf_get_width(pixbuf);
    const int h = gdk_pixbuf_get_height(pixbuf);
    if (w > 0 && h > 0 && w <= maxSide && h <= maxSide &&
        gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
      const int channels = gdk_pixbuf_get_n_channels(pixbuf);
      // Rows can be padded, so the source advances by stride and not by width times channels: 3
      // RGB pixels take 9 bytes, yet the next row may start at 12.
      const int stride = gdk_pixbuf_get_rowstride(pixbuf);
      const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
      image.width = w;
      image.height = h;
      // Widened to size_t before multiplying: 30000 x 30000 x 4 is 3.6 billion, past what an int
      // holds.
      image.rgba.resize(size_t(w) * h * 4);
      for (int y = 0; y < h; ++y) {
        const guchar* row = pixels + size_t(y) * stride;
        uint8_t* out = image.rgba.data() + size_t(y) * w * 4;
        // `channels` is 3 or 4. Stepping by it passes over a source alpha byte, which is never
        // read.
        for (int x = 0; x < w; ++x) {
          out[x * 4 + 0] = row[x * channels + 0];
          out[x * 4 + 1] = row[x * channels + 1];
          out[x * 4 + 2] = row[x * channels + 2];
          out[x * 4 + 3] = 255;
        }
      }
    }
    g_object_unref(pixbuf);
  });
  return image;
}

std::vector<std::string> ClipboardFilePaths() {
  std::vector<std::string> paths;
  OnGtk([&] {
    gchar** uris = gtk_clipboard_wait_for_uris(Board());
    if (!uris) return;
    for (gchar** uri = uris; *uri; ++uri) {
      gchar* name = g_filename_from_uri(*uri, nullptr, nullptr);
      if (!name) continue;  // not a local file
      gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
      paths.emplace_back(utf8 ? utf8 : name);
      g_free(utf8);
      g_free(name);
    }
    // Frees the strings along with the null-terminated array that holds them.
    g_strfreev(uris);
  });
  return paths;
}

// The length is passed in bytes, not characters. True means the call ran on GTK's thread.
bool ClipboardSetText(const std::string& text) {
  return OnGtk(
      [&] { gtk_clipboard_set_text(Board(), text.c_str(), static_cast<gint>(text.size())); });
}

// Checks the buffer against the dimensions before any copying, since the loops below index by
// width and height alone. A longer buffer is accepted and its tail ignored.
bool ClipboardSetImage(const ClipboardImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < size_t(image.width) * image.height * 4) {
    return false;
  }
  // Set separately from OnGtk's result, which is true even when the pixbuf could not be allocated.
  bool done = false;
  OnGtk([&] {
    // Without alpha a pixel takes 3 bytes here against 4 in the input, hence the different steps
    // in the inner loop.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height);
    if (!pixbuf) return;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < image.height; ++y) {
      const uint8_t* in = image.rgba.data() + size_t(y) * image.width * 4;
      guchar* row = pixels + size_t(y) * stride;
      for (int x = 0; x < image.width; ++x) {
        row[x * 3 + 0] = in[x * 4 + 0];
        row[x * 3 + 1] = in[x * 4 + 1];
        row[x * 3 + 2] = in[x * 4 + 2];
      }
    }
    gtk_clipboard_set_image(Board(), pixbuf);
    // The clipboard holds its own reference, so this drops only ours.
    g_object_unref(pixbuf);
    done = true;
  });
  return done;
}

void ClipboardClear() {
  OnGtk([&] {
    // Owning the selection with nothing on offer empties it even when another program held it.
    static const GtkTargetEntry kNothing[] = {
        {const_cast<gchar*>("application/x-qil-empty"), 0, 0}};
    // The single private target matches none of the three formats, so ClipboardFirstFormat then
    // gives None.
    gtk_clipboard_set_with_data(Board(), kNothing, 1, Offer, Forget, nullptr);
  });
}

}  // namespace qil::os
