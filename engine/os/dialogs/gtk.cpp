// The GTK 3 back end behind DialogBackend: message boxes, file choosers (open, save, folder),
// the colour chooser and the font chooser, each run modally with gtk_dialog_run on the window
// thread. Leaves out owner windows (dialogs are kept above instead), network locations and
// vertical-font filtering. With no display every dialog answers none, message boxes 0.
#include <SDL.h>      // SDL_FlushEvents: input queued for the editor while a dialog ran
#include <gtk/gtk.h>  // GtkFileChooserDialog, GtkColorChooserDialog, GtkFontChooserDialog

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "os/dialogs/Dialogs.hpp"
#include "os/window/Window.hpp"

namespace qil::os {
namespace {

// GTK's thread is claimed when the components start and GTK itself is started later (see
// InitGtk): under the mutex, the claim, a start another thread waits for, and the end of the
// start.
std::mutex gStartMutex;
std::condition_variable gStartEnded;
bool gClaimed = false;
std::thread::id gGtkThread;
std::atomic<bool> gStartAsked{false};
std::atomic<bool> gStartAllowed{false};
std::atomic<bool> gStartDone{false};
std::atomic<bool> gGtkReady{false};

// A thread that asks for GTK waits this long for GTK's thread to start it; GTK's thread never
// waits on others, so only a window thread that has already ended makes it give up.
constexpr std::chrono::seconds kStartWait{10};

bool OnGtkThread() {
  return gGtkReady && std::this_thread::get_id() == gGtkThread;
}

// The claiming thread's part: GTK started here, once.
void StartGtkHere() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The engine sets the process locale itself.
    gtk_disable_setlocale();
    gGtkReady = gtk_init_check(nullptr, nullptr);
    {
      std::lock_guard lock(gStartMutex);
      gStartDone = true;
    }
    gStartEnded.notify_all();
  });
}

// The thread GTK belongs to: the claimed one, or the caller when none is claimed yet.
std::thread::id ClaimOnce() {
  std::lock_guard lock(gStartMutex);
  if (!gClaimed) {
    gGtkThread = std::this_thread::get_id();
    gClaimed = true;
  }
  return gGtkThread;
}

// Dialogs asked for off GTK's thread wait as long as the user takes.
constexpr std::chrono::hours kDialogWait{24 * 365};

// Runs `make` on GTK's thread and hands back its answer; `none` when that cannot be done.
template <class T, class F>
T OnGtk(F make, T none) {
  if (!InitGtk()) return none;
  if (OnGtkThread()) return make();
  // Boxed: GCC 12 misreads the inlined copy of an optional text as uninitialised.
  auto answer = std::make_shared<T>(none);
  if (!CallOnGtkThread([answer, make] { *answer = make(); }, kDialogWait)) return none;
  return std::move(*answer);
}

std::string FromGlibFilename(const gchar* name) {
  gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
  std::string result = utf8 ? utf8 : name;
  g_free(utf8);
  return result;
}

std::string ToGlibFilename(const std::string& utf8) {
  gchar* name = g_filename_from_utf8(utf8.c_str(), -1, nullptr, nullptr, nullptr);
  std::string result = name ? name : utf8;
  g_free(name);
  return result;
}

// Input that reached the editor's window while a dialog was up belongs to the dialog's time:
// the system disables the owner window, so no press, typed text or wheel step is replayed.
// Releases stay, so that the window's key and button state ends up as the hardware's.
void DropQueuedInput() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_PumpEvents();
  for (Uint32 type :
       {SDL_KEYDOWN, SDL_TEXTEDITING, SDL_TEXTINPUT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEWHEEL,
        SDL_FINGERDOWN, SDL_FINGERMOTION, SDL_DOLLARGESTURE, SDL_MULTIGESTURE}) {
    SDL_FlushEvent(type);
  }
}

void ServePending() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// How often a dialog of a process that is ending looks whether a signal asked it to end: the
// signal handler may not call GTK.
constexpr guint kSignalCheckMs = 20;

int RunModal(GtkWidget* dialog) {
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (!DialogsEndOnCloseSignals()) return gtk_dialog_run(GTK_DIALOG(dialog));
  if (DialogsToEnd()) return GTK_RESPONSE_DELETE_EVENT;
  struct Watch {
    GtkWidget* dialog;
    bool fired = false;
  } watch{dialog};
  const guint source = g_timeout_add(
      kSignalCheckMs,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        if (!DialogsToEnd()) return G_SOURCE_CONTINUE;
        w->fired = true;
        gtk_dialog_response(GTK_DIALOG(w->dialog), GTK_RESPONSE_DELETE_EVENT);
        return G_SOURCE_REMOVE;
      },
      &watch);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  if (!watch.fired) g_source_remove(source);
  return response;
}

void Finish(GtkWidget* dialog) {
  gtk_widget_destroy(dialog);
  ServePending();
  DropQueuedInput();
}

struct ButtonSpec {
  const char* label;
  int32_t id;
};

std::vector<ButtonSpec> ButtonsFor(uint32_t style) {
  switch (style & kMbButtonsMask) {
    case kMbOkCancel:
      return {{"OK", kIdOk}, {"キャンセル", kIdCancel}};
    case kMbAbortRetryIgnore:
      return {{"中止(_A)", kIdAbort}, {"再試行(_R)", kIdRetry}, {"無視(_I)", kIdIgnore}};
    case kMbYesNoCancel:
      return {{"はい(_Y)", kIdYes}, {"いいえ(_N)", kIdNo}, {"キャンセル", kIdCancel}};
    case kMbYesNo:
      return {{"はい(_Y)", kIdYes}, {"いいえ(_N)", kIdNo}};
    case kMbRetryCancel:
      return {{"再試行(_R)", kIdRetry}, {"キャンセル", kIdCancel}};
    case kMbCancelTryContinue:
      return {{"キャンセル", kIdCancel}, {"再実行(_T)", kIdTryAgain}, {"続行(_C)", kIdContinue}};
    default:
      return {{"OK", kIdOk}};
  }
}

int32_t ShowMessage(const std::string& caption, const std::string& text, uint32_t style) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  switch (style & kMbIconMask) {
    case kMbIconError:
      type = GTK_MESSAGE_ERROR;
      break;
    case kMbIconQuestion:
      type = GTK_MESSAGE_QUESTION;
      break;
    case kMbIconWarning:
      type = GTK_MESSAGE_WARNING;
      break;
    case kMbIconInformation:
      type = GTK_MESSAGE_INFO;
      break;
  }
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  const std::vector<ButtonSpec> buttons = ButtonsFor(style);
  bool hasCancel = false;
  for (const ButtonSpec& b : buttons) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), b.label, b.id);
    hasCancel = hasCancel || b.id == kIdCancel;
  }
  const size_t defaultIndex = (style & kMbDefaultMask) >> 8;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  buttons[defaultIndex < buttons.size() ? defaultIndex : 0].id);
  int32_t answer = 0;
  for (;;) {
    const int response = RunModal(dialog);
    if (response > 0) {
      answer = response;
      break;
    }
    // Closed without a button: what the system answers, or ask again where it allows no close.
    if (hasCancel) {
      answer = kIdCancel;
      break;
    }
    if (buttons.size() == 1) {
      answer = buttons[0].id;
      break;
    }
    if (DialogsToEnd()) break;
  }
  Finish(dialog);
  return answer;
}

bool ConfirmReplace(GtkWidget* parent, const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
      (name + " は既に存在します。\n上書きしますか?").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "名前を付けて保存の確認");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "はい(_Y)", GTK_RESPONSE_YES);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "いいえ(_N)", GTK_RESPONSE_NO);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  const bool yes = RunModal(dialog) == GTK_RESPONSE_YES;
  gtk_widget_destroy(dialog);
  return yes;
}

// The file a save dialog's answer names: a bare name gets the selected type's extension, and
// replacing a file under that longer name, which the chooser did not confirm, is asked here.
// None when the answer cannot be taken and the dialog must ask again.
std::optional<std::string> SaveTarget(GtkWidget* dialog, const FileDialogRequest& request,
                                      const std::vector<GtkFileFilter*>& filters,
                                      std::string path) {
  GtkFileFilter* selected = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
  for (size_t i = 0; i < filters.size(); ++i) {
    if (filters[i] != selected) continue;
    const std::string extended = WithDefaultExtension(path, request.filters[i].pattern);
    if (extended != path) {
      const std::string native = ToGlibFilename(extended);
      if (g_file_test(native.c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
      if (g_file_test(native.c_str(), G_FILE_TEST_EXISTS) && !ConfirmReplace(dialog, extended)) {
        return std::nullopt;
      }
      path = extended;
    }
    break;
  }
  if (g_file_test(ToGlibFilename(path).c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
  return path;
}

std::optional<std::string> RunFileChooser(const FileDialogRequest& request, bool save) {
  if (!InitGtk()) return std::nullopt;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      request.title.empty() ? (save ? "名前を付けて保存" : "開く") : request.title.c_str(), nullptr,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "キャンセル",
      GTK_RESPONSE_CANCEL, save ? "保存(_S)" : "開く(_O)", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  std::vector<GtkFileFilter*> filters;
  for (const FileDialogFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.description.c_str());
    size_t start = 0;
    while (start <= f.pattern.size()) {
      size_t end = f.pattern.find(';', start);
      if (end == std::string::npos) end = f.pattern.size();
      const std::string one = f.pattern.substr(start, end - start);
      if (!one.empty()) gtk_file_filter_add_pattern(filter, CaseInsensitiveGlob(one).c_str());
      start = end + 1;
    }
    gtk_file_chooser_add_filter(chooser, filter);
    filters.push_back(filter);
  }
  if (!filters.empty()) gtk_file_chooser_set_filter(chooser, filters[0]);
  if (!request.initialDirectory.empty()) {
    gtk_file_chooser_set_current_folder(chooser, ToGlibFilename(request.initialDirectory).c_str());
  }
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);

  std::optional<std::string> result;
  while (RunModal(dialog) == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (!name) continue;
    std::string path = FromGlibFilename(name);
    g_free(name);
    if (!save) {
      if (!g_file_test(ToGlibFilename(path).c_str(), G_FILE_TEST_IS_REGULAR)) continue;
      result = path;
      break;
    }
    if (std::optional<std::string> target = SaveTarget(dialog, request, filters, path)) {
      result = std::move(target);
      break;
    }
  }
  Finish(dialog);
  return result;
}

// 0x00BBGGRR: pure hues, their dark and light shades, and greys from black to white.
constexpr uint32_t kBasicColors[] = {
    0x0000FF, 0x0080FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF0080, 0xFF00FF,
    0x000080, 0x004080, 0x008080, 0x008000, 0x808000, 0x800000, 0x800040, 0x800080,
    0x8080FF, 0x80C0FF, 0x80FFFF, 0x80FF80, 0xFFFF80, 0xFF8080, 0xFF80C0, 0xFF80FF,
    0x000000, 0x242424, 0x494949, 0x6D6D6D, 0x929292, 0xB6B6B6, 0xDBDBDB, 0xFFFFFF,
};

GdkRGBA ToRgba(uint32_t bgr) {
  return GdkRGBA{(bgr & 0xFF) / 255.0, (bgr >> 8 & 0xFF) / 255.0, (bgr >> 16 & 0xFF) / 255.0, 1.0};
}

uint32_t Channel(double value) {
  const long v = std::lround(value * 255.0);
  return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

class GtkDialogs final : public DialogBackend {
 public:
  int32_t messageBox(const std::string& caption, const std::string& text, uint32_t style) override {
    if (!InitGtk()) {
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
      return 0;
    }
    return OnGtk<int32_t>([&] { return ShowMessage(caption, text, style); }, 0);
  }

  std::optional<std::string> openFile(const FileDialogRequest& request) override {
    return OnGtk<std::optional<std::string>>([&] { return RunFileChooser(request, false); },
                                             std::nullopt);
  }

  std::optional<std::string> saveFile(const FileDialogRequest& request) override {
    return OnGtk<std::optional<std::string>>([&] { return RunFileChooser(request, true); },
                                             std::nullopt);
  }

  std::optional<uint32_t> color(uint32_t initial, std::array<uint32_t, 16>& custom) override {
    if (!InitGtk()) return std::nullopt;
    return OnGtk<std::optional<uint32_t>>([&] { return colorHere(initial, custom); }, std::nullopt);
  }

  std::optional<std::string> folder(const std::string& initialDirectory) override {
    if (!InitGtk()) return std::nullopt;
    return OnGtk<std::optional<std::string>>([&] { return folderHere(initialDirectory); },
                                             std::nullopt);
  }

  std::optional<FontDialogAnswer> font(const std::string& face, int32_t points) override {
    if (!InitGtk()) return std::nullopt;
    return OnGtk<std::optional<FontDialogAnswer>>([&] { return fontHere(face, points); },
                                                  std::nullopt);
  }

 private:
  std::optional<uint32_t> colorHere(uint32_t initial, std::array<uint32_t, 16>& custom) {
    GtkWidget* dialog = gtk_color_chooser_dialog_new("色の設定", nullptr);
    GtkColorChooser* chooser = GTK_COLOR_CHOOSER(dialog);
    gtk_color_chooser_set_use_alpha(chooser, FALSE);
    // Our own palettes replace GTK's: basic colours first, then the custom colours.
    GdkRGBA basic[std::size(kBasicColors)];
    for (size_t i = 0; i < std::size(kBasicColors); ++i) basic[i] = ToRgba(kBasicColors[i]);
    gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_HORIZONTAL, 8, std::size(basic), basic);
    GdkRGBA palette[16];
    for (size_t i = 0; i < 16; ++i) palette[i] = ToRgba(custom[i]);
    gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_HORIZONTAL, 8, 16, palette);
    const GdkRGBA start = ToRgba(initial);
    gtk_color_chooser_set_rgba(chooser, &start);
    std::optional<uint32_t> result;
    if (RunModal(dialog) == GTK_RESPONSE_OK) {
      GdkRGBA chosen;
      gtk_color_chooser_get_rgba(chooser, &chosen);
      const uint32_t bgr =
          Channel(chosen.red) | Channel(chosen.green) << 8 | Channel(chosen.blue) << 16;
      RememberCustomColor(custom, bgr);
      result = bgr;
    }
    Finish(dialog);
    return result;
  }

  std::optional<std::string> folderHere(const std::string& initialDirectory) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        "フォルダーの参照", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "キャンセル",
        GTK_RESPONSE_CANCEL, "OK", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    if (!initialDirectory.empty()) {
      std::string native = ToGlibFilename(initialDirectory);
      while (native.size() > 1 && native.back() == '/') native.pop_back();
      if (g_file_test(native.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_filename(chooser, native.c_str());
      }
    }
    std::optional<std::string> result;
    if (RunModal(dialog) == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
        result = FromGlibFilename(name);
        g_free(name);
      }
    }
    Finish(dialog);
    return result;
  }

  std::optional<FontDialogAnswer> fontHere(const std::string& face, int32_t points) {
    GtkWidget* dialog = gtk_font_chooser_dialog_new("フォント", nullptr);
    GtkFontChooser* chooser = GTK_FONT_CHOOSER(dialog);
    PangoFontDescription* start = pango_font_description_new();
    pango_font_description_set_family(start, face.c_str());
    pango_font_description_set_size(start, points * PANGO_SCALE);
    // A face that is not installed would leave the list without a selection: start from the
    // face the system puts in its place.
    PangoFontMap* fonts = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(fonts);
    if (PangoFont* loaded = pango_font_map_load_font(fonts, context, start)) {
      PangoFontDescription* actual = pango_font_describe(loaded);
      if (const char* family = pango_font_description_get_family(actual)) {
        pango_font_description_set_family(start, family);
      }
      pango_font_description_free(actual);
      g_object_unref(loaded);
    }
    g_object_unref(context);
    gtk_font_chooser_set_font_desc(chooser, start);
    pango_font_description_free(start);
    std::optional<FontDialogAnswer> result;
    if (RunModal(dialog) == GTK_RESPONSE_OK) {
      if (PangoFontDescription* chosen = gtk_font_chooser_get_font_desc(chooser)) {
        FontDialogAnswer answer;
        const char* family = pango_font_description_get_family(chosen);
        answer.face = family ? family : "";
        answer.tenthsOfPoint =
            static_cast<int32_t>(pango_font_description_get_size(chosen) * 10LL / PANGO_SCALE);
        answer.weight = pango_font_description_get_weight(chosen);
        answer.italic = pango_font_description_get_style(chosen) != PANGO_STYLE_NORMAL;
        pango_font_description_free(chosen);
        result = answer;
      }
    }
    Finish(dialog);
    return result;
  }
};

}  // namespace

void ClaimGtkThread() {
  ClaimOnce();
}

bool InitGtk() {
  if (gStartDone) return gGtkReady;
  if (ClaimOnce() == std::this_thread::get_id()) {
    StartGtkHere();
    return gGtkReady;
  }
  std::unique_lock lock(gStartMutex);
  gStartAsked = true;
  WakeWindowThread();
  gStartEnded.wait_for(lock, kStartWait, [] { return gStartDone.load(); });
  return gGtkReady;
}

void AllowGtkStart() {
  gStartAllowed = true;
}

void PumpGtkEvents() {
  if (!gStartDone) {
    bool mine = false;
    {
      std::lock_guard lock(gStartMutex);
      mine = gClaimed && gGtkThread == std::this_thread::get_id();
    }
    // Started once another thread needs it, or once the first frame is drawn: until then the
    // process has its window to make, show and draw.
    if (mine && (gStartAsked || gStartAllowed)) StartGtkHere();
  }
  if (OnGtkThread()) ServePending();
}

namespace {

// A call handed to GTK's thread. The waiter may give up before it starts; whoever is last
// frees it.
struct QueuedCall {
  std::function<void()> run;
  std::mutex mutex;
  std::condition_variable finished;
  bool started = false;
  bool done = false;
  bool abandoned = false;
};

gboolean RunQueuedCall(gpointer data) {
  auto* call = static_cast<std::shared_ptr<QueuedCall>*>(data);
  {
    std::lock_guard lock((*call)->mutex);
    if ((*call)->abandoned) return G_SOURCE_REMOVE;
    (*call)->started = true;
  }
  (*call)->run();
  {
    std::lock_guard lock((*call)->mutex);
    (*call)->done = true;
  }
  (*call)->finished.notify_all();
  return G_SOURCE_REMOVE;
}

void FreeQueuedCall(gpointer data) {
  delete static_cast<std::shared_ptr<QueuedCall>*>(data);
}

}  // namespace

bool CallOnGtkThread(const std::function<void()>& run, std::chrono::milliseconds timeout) {
  if (!gGtkReady) return false;
  if (OnGtkThread()) {
    run();
    return true;
  }
  auto call = std::make_shared<QueuedCall>();
  call->run = run;
  g_idle_add_full(G_PRIORITY_DEFAULT, RunQueuedCall, new std::shared_ptr<QueuedCall>(call),
                  FreeQueuedCall);
  // GTK's thread is the window thread, which waits on the display connection, not on GTK.
  WakeWindowThread();
  std::unique_lock lock(call->mutex);
  if (!call->finished.wait_for(lock, timeout, [&] { return call->started; })) {
    call->abandoned = true;
    return false;
  }
  call->finished.wait(lock, [&] { return call->done; });
  return true;
}

std::unique_ptr<DialogBackend> CreateGtkDialogs() {
  return std::make_unique<GtkDialogs>();
}

// GTK and the libraries under it keep caches, type tables and D-Bus buffers for the whole
// process, which LeakSanitizer reports at exit. This list replaces the window layer's weaker
// one (libdbus), so it names that library as well.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
         "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libfontconfig.so\nleak:libpango\n"
         "leak:libcairo.so\nleak:libharfbuzz.so\nleak:libatk\n";
}

}  // namespace qil::os
