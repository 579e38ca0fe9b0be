// The clipboard and drag-and-drop components on a private Xvfb: the clipboard through GTK,
// and a drop through the real window's messages (SDL's drop events, pushed as a file manager's
// drop would produce them).
#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/dialogs/Dialogs.hpp"
#include "platform/CClipboard.hpp"
#include "platform/CDragdrop.hpp"
#include "platform/Clipboard.hpp"
#include "platform/Dragdrop.hpp"
#include "platform/PlatformFakes.hpp"
#include "platform/PrivateDisplay.hpp"
#include "support/ScopedEnv.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;

// Puts the real window, clipboard and drag-and-drop components on a private display, with
// recording fakes for system and graphics. Each test gets a new engine from this table, while the
// display is shared by the whole process. SetUp creates the window before it starts the other two
// components. Clipboard tests write and read back through the component; the drop test queues SDL
// events, pumps the window's messages and then takes the paths that came through.
ComponentTable ClipboardTable() {
  ComponentTable t;
  t[SlotIndex(ComponentSlot::System)] = [] { return MakeComponent<test::RecordingSystem>(); };
  t[SlotIndex(ComponentSlot::Window)] = [] { return MakeComponent<CWindow>(); };
  t[SlotIndex(ComponentSlot::Clipboard)] = [] { return MakeComponent<CClipboard>(); };
  t[SlotIndex(ComponentSlot::Dragdrop)] = [] { return MakeComponent<CDragdrop>(); };
  t[SlotIndex(ComponentSlot::Graphics)] = [] { return MakeComponent<test::RecordingGraphics>(); };
  return t;
}

class ClipboardDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display().ok()) GTEST_SKIP() << "Xvfb could not be started";
    // Both variables are set before the window threads are prepared and the engine is built.
    noBridge_.emplace("NO_AT_BRIDGE", "1");
    settings_.emplace("GSETTINGS_BACKEND", "memory");
    os::PrepareWindowThreads();
    engine_ = std::make_unique<test::LoggerEngine>(ClipboardTable());
    ASSERT_TRUE(engine_->engine().get<IQuillonWindow>()->init());
    clipboard().init();
    engine_->engine().get<IQuillonDragdrop>()->init();
  }
  void TearDown() override {
    // The engine is null when SetUp skipped the test for want of a display.
    if (!engine_) return;
    engine_->engine().get<IQuillonWindow>()->destroy();
    // Keeps handling messages after destroy() until the pump answers 0, and only then drops the
    // engine.
    while (os::PumpWindowMessage() != 0) {
    }
    engine_.reset();
  }
  static test::PrivateDisplay& display() {
    static test::PrivateDisplay display;  // GTK keeps its display for the whole process
    return display;
  }
  IQuillonClipboard& clipboard() { return *engine_->engine().get<IQuillonClipboard>(); }
  void PumpAll() {
    // Stops at the first answer of 2; the limit of 1000 keeps a pump that never gives it from
    // hanging the test.
    for (int i = 0; i < 1000 && os::PumpWindowMessage() != 2; ++i) {
    }
  }

  // GTK reads these while the test runs.
  std::optional<test::ScopedEnv> noBridge_, settings_;
  // Declared after the settings above, so it is also destroyed before them.
  std::unique_ptr<test::LoggerEngine> engine_;
};

TEST_F(ClipboardDropTest, TextCrossesInTheAnsiCodePageOnly) {
  clipboard().setText(u"タブ譜 ก");
  EXPECT_EQ(clipboard().getContentType(), ClipboardContentType::Text);
  // The Thai letter has no place in the Japanese code page and comes back as a question mark; the
  // kana and kanji survive.
  EXPECT_EQ(Clipboard::GetText(), String(u"タブ譜 ?"));
  EXPECT_TRUE(clipboard().getFilePaths().empty());
}

TEST_F(ClipboardDropTest, ImageKeepsItsColoursAndComesBackOpaque) {
  Image image(3, 2);
  for (uint32_t y = 0; y < 2; ++y) {
    // Alpha runs 0, 60, 120 across a row. The pixel at 2, 1 goes in as 200, 200, 50, 120 and must
    // return with the same colours and alpha 255, and even the fully transparent column keeps its
    // colours.
    for (uint32_t x = 0; x < 3; ++x) image(x, y) = Color(x * 100, y * 200, 50, x * 60);
  }
  clipboard().setImage(image);
  EXPECT_EQ(clipboard().getContentType(), ClipboardContentType::Image);
  EXPECT_EQ(Clipboard::GetText(), String());
  const Image got = clipboard().getImage();
  ASSERT_EQ(got.size(), (Point{3, 2}));
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(got(x, y), Color(x * 100, y * 200, 50, 255)) << x << "," << y;
    }
  }
  clipboard().clear();
  EXPECT_EQ(clipboard().getContentType(), ClipboardContentType::None);
  EXPECT_TRUE(clipboard().getImage().isEmpty());
}

void PushDrop(const std::vector<std::string>& files) {
  SDL_Event event{};
  event.type = SDL_DROPBEGIN;
  SDL_PushEvent(&event);
  for (const std::string& file : files) {
    event = {};
    event.type = SDL_DROPFILE;
    // SDL's receiver of a drop event frees this string with SDL_free, so it must come from SDL's
    // allocator.
    event.drop.file = SDL_strdup(file.c_str());
    SDL_PushEvent(&event);
  }
  event = {};
  event.type = SDL_DROPCOMPLETE;
  SDL_PushEvent(&event);
}

TEST_F(ClipboardDropTest, DroppedFilesReachTheMainThreadThroughTheWindow) {
  // Two drops are queued before any pumping, so the second must add to the first and not replace
  // it.
  PushDrop({"/tmp/一.csv", "/tmp/二.csv"});
  PushDrop({"/tmp/三.csv"});
  PumpAll();
  EXPECT_TRUE(Dragdrop::HasItems());
  EXPECT_THAT(Dragdrop::TakeFilePaths(),
              ElementsAre(String(u"/tmp/一.csv"), String(u"/tmp/二.csv"), String(u"/tmp/三.csv")));
  EXPECT_FALSE(Dragdrop::HasItems());

  // Refusing drops switches the window's file events off (a pushed event would bypass that).
  engine_->engine().get<IQuillonDragdrop>()->setAccept(false);
  EXPECT_EQ(SDL_EventState(SDL_DROPFILE, SDL_QUERY), SDL_DISABLE);
  engine_->engine().get<IQuillonDragdrop>()->setAccept(true);
  EXPECT_EQ(SDL_EventState(SDL_DROPFILE, SDL_QUERY), SDL_ENABLE);
  PushDrop({"/tmp/again.csv"});
  PumpAll();
  EXPECT_THAT(Dragdrop::TakeFilePaths(), ElementsAre(String(u"/tmp/again.csv")));
}

}  // namespace
}  // namespace qil
