// GTK dialogs on a real display (Xvfb): xdotool types into the chooser the way a user would.
// The test's thread plays the window thread; a second thread drives the keyboard.
#include <SDL.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "os/dialogs/Dialogs.hpp"
#include "platform/PrivateDisplay.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TestFiles.hpp"

extern char** environ;

namespace qil::os {
namespace {

namespace fs = std::filesystem;

// Runs a program with an argument list; its exit status, and its first output line in `out`.
int RunProgram(const std::vector<std::string>& args, std::string* out = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipeFds[0]);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = text.substr(0, text.find('\n'));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A state of the dialog GTK shows, asked on GTK's thread.
using DialogState = std::function<bool(GtkWindow* dialog)>;

// The dialog GTK shows: a shown toplevel dialog; null when none is up. GTK's thread.
GtkWindow* ShownDialog() {
  GtkWindow* shown = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !shown; w = w->next) {
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
      shown = GTK_WINDOW(w->data);
    }
  }
  g_list_free(windows);
  return shown;
}

// Whether the dialog GTK shows is in `state`: asked from another thread, served on GTK's thread
// by the loop of the dialog it runs (a question not served within half a second is dropped).
bool DialogIs(const DialogState& state) {
  bool holds = false;
  const bool served = CallOnGtkThread(
      [&] {
        GtkWindow* dialog = ShownDialog();
        holds = dialog != nullptr && state(dialog);
      },
      std::chrono::milliseconds(500));
  return served && holds;
}

// The dialog has the keyboard: GTK has taken the server's focus-in.
bool HasTheKeys(GtkWindow* dialog) {
  return gtk_window_is_active(dialog);
}

// The text entry that has the dialog's focus; null when the focus is elsewhere.
GtkEntry* FocusedEntry(GtkWindow* dialog) {
  GtkWidget* focus = gtk_window_get_focus(dialog);
  return focus != nullptr && GTK_IS_ENTRY(focus) ? GTK_ENTRY(focus) : nullptr;
}

// A text entry has the focus: the file chooser's location entry, after ctrl+l.
bool EntryFocused(GtkWindow* dialog) {
  return FocusedEntry(dialog) != nullptr;
}

// The focused entry's text is all selected, as ctrl+a leaves it (an empty one is).
bool EntryAllSelected(GtkWindow* dialog) {
  GtkEntry* entry = FocusedEntry(dialog);
  if (entry == nullptr) return false;
  const int length = gtk_entry_get_text_length(entry);
  int start = 0, end = 0;
  gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end);
  return length == 0 || (start == 0 && end == length);
}

// The button Return presses, the dialog's default, can be pressed.
bool CanAnswer(GtkWindow* dialog) {
  GtkWidget* answer = gtk_window_get_default_widget(dialog);
  return answer != nullptr && gtk_widget_is_sensitive(answer);
}

// The focused entry shows `text` and Return takes it: what was typed has arrived, and the
// dialog has enabled its answer for it (a save dialog does a moment after its name changes).
DialogState EntryShows(const std::string& text) {
  return [text](GtkWindow* dialog) {
    GtkEntry* entry = FocusedEntry(dialog);
    return entry != nullptr && text == gtk_entry_get_text(entry) && CanAnswer(dialog);
  };
}

// One xdotool command (its words) and the state of the dialog it leads to, which the next
// command waits for; none for the last command, whose outcome is the dialog's answer.
struct Step {
  std::vector<std::string> words;
  DialogState leadsTo;
  std::string state;  // named when the dialog never shows it
};

// A single key, pressed once the dialog has the keyboard.
std::vector<Step> Press(const std::string& key) {
  return {Step{{"key", key}, nullptr, ""}};
}

// Waits (up to 10 s) for a visible window of this process and focuses it until GTK says the
// dialog has the keyboard; then runs the steps, each once the dialog shows what the one before
// it led to. Windows are found by process: xdotool cannot match Japanese titles.
void Drive(std::vector<Step> steps) {
  const std::string pid = std::to_string(::getpid());
  std::string id;
  const auto found = [&] {
    RunProgram({"xdotool", "search", "--onlyvisible", "--pid", pid}, &id);
    return !id.empty();
  };
  if (!test::WaitFor(found, 10000)) {
    ADD_FAILURE() << "no window of the dialog was shown";
    return;
  }
  const auto focused = [&] {
    RunProgram({"xdotool", "windowfocus", "--sync", id});
    return DialogIs(HasTheKeys);
  };
  EXPECT_TRUE(test::WaitFor(focused, 10000)) << "the dialog never had the keyboard";
  for (Step& step : steps) {
    step.words.insert(step.words.begin(), "xdotool");
    RunProgram(step.words);
    if (step.leadsTo) {
      EXPECT_TRUE(test::WaitFor([&] { return DialogIs(step.leadsTo); }, 10000))
          << "the dialog never showed " << step.state;
    }
  }
}

// Closes every dialog still open after a time limit, so a failed drive ends the test.
gboolean CloseDialogs(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (GTK_IS_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

class GtkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A display of our own: keys and the clipboard are not shared with tests running beside.
    static test::PrivateDisplay display;
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb";
    if (RunProgram({"xdotool", "version"}) != 0) GTEST_SKIP() << "xdotool is not installed";
    noBridge_.emplace("NO_AT_BRIDGE", "1");
    noPortal_.emplace("GTK_USE_PORTAL", "0");
    settings_.emplace("GSETTINGS_BACKEND", "memory");
    // GTK keeps the files it was shown in the user's recent list: give it a data folder of
    // this program's own, read once by GLib, removed when the program ends.
    static const test::TempDirectory data("qil-gtk-data");
    static const test::ScopedEnv dataHome("XDG_DATA_HOME", data.path());
    ASSERT_FALSE(data.path().empty());
    ASSERT_FALSE(scratch_.path().empty());
    ASSERT_TRUE(InitGtk());
    dialogs_ = CreateGtkDialogs();
    watchdog_ = g_timeout_add_seconds(20, CloseDialogs, &timedOut_);
  }
  void TearDown() override {
    if (watchdog_) g_source_remove(watchdog_);
    if (driver_.joinable()) driver_.join();
  }

  // GTK reads these while the test runs.
  std::optional<qil::test::ScopedEnv> noBridge_, noPortal_, settings_;
  std::unique_ptr<DialogBackend> dialogs_;
  const test::TempDirectory scratch_{"qil-gtk"};
  const fs::path dir_ = scratch_.path();
  std::thread driver_;
  guint watchdog_ = 0;
  bool timedOut_ = false;
};

TEST_F(GtkDialogsTest, OpenDialogGivesTypedPathAndEscapeCancels) {
  // xdotool types only what the server's keymap can be made to hold, and it drops non-Latin
  // characters on a bare Xvfb now and then: the typed name stays ASCII.
  const fs::path file = dir_ / "song 1.CSV";
  std::ofstream(file) << "x";
  const FileDialogRequest request{"開く", {{"CSV ファイル (*.csv)", "*.csv"}}, dir_.string()};

  driver_ = std::thread(
      Drive, std::vector<Step>{{{"key", "ctrl+l"}, EntryFocused, "the location entry focused"},
                               {{"type", "--delay", "20", file.string()},
                                EntryShows(file.string()),
                                "the path, ready to be taken"},
                               {{"key", "Return"}, nullptr, ""}});
  EXPECT_EQ(dialogs_->openFile(request), file.string());
  driver_.join();
  EXPECT_FALSE(timedOut_);

  driver_ = std::thread(Drive, Press("Escape"));
  EXPECT_EQ(dialogs_->openFile(request), std::nullopt);
  driver_.join();
  EXPECT_FALSE(timedOut_);
}

TEST_F(GtkDialogsTest, SaveDialogAddsTheSelectedTypesExtension) {
  const FileDialogRequest request{
      "名前を付けて保存", {{"CSV ファイル (*.csv)", "*.csv"}}, dir_.string()};
  const std::string typed = (dir_ / "newsong").string();
  driver_ = std::thread(
      Drive,
      std::vector<Step>{
          {{"key", "ctrl+a"}, EntryAllSelected, "the name selected"},
          {{"type", "--delay", "20", typed}, EntryShows(typed), "the path, ready to be taken"},
          {{"key", "Return"}, nullptr, ""}});
  EXPECT_EQ(dialogs_->saveFile(request), (dir_ / "newsong.csv").string());
  EXPECT_FALSE(timedOut_);
  EXPECT_FALSE(fs::exists(dir_ / "newsong.csv")) << "the dialog only names the file";
}

TEST_F(GtkDialogsTest, MessageBoxAnswersTheButtonPressed) {
  driver_ = std::thread(Drive, Press("Return"));
  EXPECT_EQ(dialogs_->messageBox("Quillon 初期化エラー", "エンジンの初期化に失敗しました。",
                                 kMbOk | kMbIconError),
            kIdOk);
  driver_.join();
  EXPECT_FALSE(timedOut_);

  driver_ = std::thread(Drive, Press("Escape"));
  EXPECT_EQ(dialogs_->messageBox("確認", "保存しますか?", kMbYesNoCancel), kIdCancel);
  EXPECT_FALSE(timedOut_);
}

TEST_F(GtkDialogsTest, DialogAskedOnAnotherThreadRunsInGtksLoop) {
  std::atomic<int32_t> answer{-1};
  std::thread asker([&] { answer = dialogs_->messageBox("別スレッド", "OK?", kMbOkCancel); });
  driver_ = std::thread(Drive, Press("Return"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  while (answer == -1 && std::chrono::steady_clock::now() < deadline) {
    PumpGtkEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  asker.join();
  EXPECT_EQ(answer, kIdOk);
  EXPECT_FALSE(timedOut_);
}

TEST_F(GtkDialogsTest, CallNobodyServesIsDroppedAfterTimeout) {
  std::atomic<bool> ran{false};
  std::atomic<bool> accepted{true};
  std::thread caller(
      [&] { accepted = CallOnGtkThread([&] { ran = true; }, std::chrono::milliseconds(100)); });
  caller.join();
  EXPECT_FALSE(accepted);
  PumpGtkEvents();
  EXPECT_FALSE(ran) << "a call its caller gave up on never runs";

  std::thread served(
      [&] { accepted = CallOnGtkThread([&] { ran = true; }, std::chrono::seconds(20)); });
  while (!ran) {
    PumpGtkEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  served.join();
  EXPECT_TRUE(accepted);
}

TEST_F(GtkDialogsTest, ColourAndFontDialogsAnswerTheirStartOnEnterAndNoneOnEscape) {
  std::array<uint32_t, 16> custom;
  custom.fill(0xFFFFFF);
  driver_ = std::thread(Drive, Press("Return"));
  EXPECT_EQ(dialogs_->color(0x0000FF, custom), 0x0000FFu);
  driver_.join();
  EXPECT_EQ(custom[0], 0x0000FFu) << "the chosen colour is offered next time";
  driver_ = std::thread(Drive, Press("Escape"));
  EXPECT_EQ(dialogs_->color(0x0000FF, custom), std::nullopt);
  driver_.join();

  driver_ = std::thread(Drive, Press("Return"));
  // An installed face, so that the chooser starts with it selected.
  const auto font = dialogs_->font("DejaVu Sans Mono", 12);
  driver_.join();
  ASSERT_TRUE(font);
  EXPECT_EQ(font->face, "DejaVu Sans Mono");
  EXPECT_EQ(font->tenthsOfPoint, 120);
  EXPECT_FALSE(font->italic);
  // メイリオ is not installed here: the chooser starts from the face put in its place.
  driver_ = std::thread(Drive, Press("Return"));
  const auto substitute = dialogs_->font("メイリオ", 12);
  driver_.join();
  ASSERT_TRUE(substitute);
  EXPECT_FALSE(substitute->face.empty());
  EXPECT_EQ(substitute->tenthsOfPoint, 120);
  driver_ = std::thread(Drive, Press("Escape"));
  EXPECT_EQ(dialogs_->font("メイリオ", 12), std::nullopt);
  EXPECT_FALSE(timedOut_);
}

TEST_F(GtkDialogsTest, PressesQueuedForTheWindowDuringADialogAreDropped) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  for (Uint32 type : {SDL_KEYDOWN, SDL_MOUSEBUTTONDOWN, SDL_KEYUP, SDL_MOUSEBUTTONUP}) {
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
  }
  driver_ = std::thread(Drive, Press("Return"));
  EXPECT_EQ(dialogs_->messageBox("確認", "OK?", kMbOk), kIdOk);
  std::vector<Uint32> left;
  for (SDL_Event event; SDL_PollEvent(&event);) {
    if (event.type >= SDL_KEYDOWN && event.type < SDL_JOYAXISMOTION) left.push_back(event.type);
  }
  EXPECT_EQ(left, (std::vector<Uint32>{SDL_KEYUP, SDL_MOUSEBUTTONUP}));
  SDL_Quit();
}

}  // namespace
}  // namespace qil::os
