// The dialog component and Dialog:: functions on a scripted dialog back end: the built-in
// file types, the filter text, and the main/window round trip through the request channel
// (this test's second thread plays the window thread).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/CNotifier.hpp"
#include "core/IQuillonNotifier.hpp"
#include "os/dialogs/Dialogs.hpp"
#include "platform/CDialog.hpp"
#include "platform/Dialog.hpp"
#include "platform/FileFilter.hpp"
#include "support/CapturingLogger.hpp"
#include "support/NullPlatform.hpp"
#include "support/TempDirectory.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;

// Checks the built-in filter table and its text form, then runs dialog calls from request to
// answer without showing a dialog. A test scripts the answers in ScriptedDialogs and calls a
// dialog function. The request travels through the notifier to the fixture's second thread, which
// runs the matching method on CDialog and completes the request. The back end records what it was
// asked, and the test reads those records after the call has returned.
TEST(FileFilter, BuiltInTableRows) {
  const std::pair<FileFilterType, FileFilter> rows[] = {
      {0, {u"BMP (*.bmp)", u"*.bmp"}},
      {2, {u"JPEG (*.jpg;*.jpeg)", u"*.jpg;*.jpeg"}},
      {10, {u"すべての画像ファイル", u"*.bmp;*.png;*.jpg;*.jpeg;*.gif"}},
      {11,
       {u"すべての画像ファイル",
        u"*.bmp;*.png;*.jpg;*.jpeg;*.gif;*.tga;*.dds;*.webp;*.jp2;*.tif;*.tiff;*.ppm"}},
      {17, {u"すべてのサウンドファイル", u"*.wav;*.mp3;*.ogg;*.m4a;*.wma"}},
      {19, {u"テキストファイル (*.txt)", u"*.txt"}},
      {22, {u"CSV ファイル (*.csv)", u"*.csv"}},
      {27, {u"すべてのムービーファイル", u"*.avi;*.mp4;*.wmv;*.mov"}},
      {28, {u"すべての形式", u"*.*"}},
  };
  for (const auto& [type, expected] : rows) {
    const FileFilter got = FileFilter::FromType(type);
    EXPECT_EQ(got.description, expected.description) << type;
    EXPECT_EQ(got.pattern, expected.pattern) << type;
  }
  // The rows above are samples; this loop makes sure that no type in the table lacks a pattern.
  for (FileFilterType type = 0; type < FileFilter::kTypeCount; ++type) {
    EXPECT_FALSE(FileFilter::FromType(type).pattern.empty()) << type;
  }
  // 28 is a valid type and 29 is one past it. Types outside the table give an empty filter.
  EXPECT_TRUE(FileFilter::FromType(-1).description.empty());
  EXPECT_TRUE(FileFilter::FromType(29).pattern.empty());
}

TEST(FileFilter, FilterTextOfTheEditorsCsvType) {
  // Each filter gives its description and its pattern, both closed by a newline, and one more
  // newline ends the list.
  EXPECT_EQ(Dialog::FilterText({FileFilter::FromType(22)}),
            String(u"CSV ファイル (*.csv)\n*.csv\n\n"));
  EXPECT_EQ(Dialog::FilterText({FileFilter::FromType(1), FileFilter::FromType(28)}),
            String(u"PNG (*.png)\n*.png\nすべての形式\n*.*\n\n"));
}

// Answers from a script and remembers what each dialog was asked.
class ScriptedDialogs : public os::DialogBackend {
 public:
  int32_t messageBox(const std::string&, const std::string&, uint32_t) override { return 1; }
  std::optional<std::string> openFile(const os::FileDialogRequest& r) override {
    // Recorded before answering, so a cancelled dialog leaves its request in the list too.
    requests.push_back(r);
    return path;
  }
  std::optional<std::string> saveFile(const os::FileDialogRequest& r) override {
    requests.push_back(r);
    return path;
  }
  std::optional<uint32_t> color(uint32_t initial, std::array<uint32_t, 16>& custom) override {
    initials.push_back(initial);
    // Copied before slot 3 is changed, so customSeen holds the colours as the dialog received
    // them.
    customSeen.push_back(custom);
    // The array is passed by reference. Writing into it lets the next dialog show whether the
    // component kept the change.
    if (chosenColor) custom[3] = *chosenColor;  // the user defines a custom colour
    return chosenColor;
  }
  std::optional<std::string> folder(const std::string& initialDirectory) override {
    folderInitials.push_back(initialDirectory);
    return path;
  }
  std::optional<os::FontDialogAnswer> font(const std::string& face, int32_t points) override {
    fontStarts.emplace_back(face, points);
    return fontAnswer;
  }

  // One path serves the open, save and folder dialogs. An empty optional, here and in the two
  // answers below, plays a cancelled dialog.
  std::optional<std::string> path;
  std::optional<uint32_t> chosenColor;
  std::optional<os::FontDialogAnswer> fontAnswer;
  std::vector<os::FileDialogRequest> requests;
  std::vector<uint32_t> initials;
  std::vector<std::array<uint32_t, 16>> customSeen;
  std::vector<std::string> folderInitials;
  std::vector<std::pair<std::string, int32_t>> fontStarts;
};

class RecordingWindow : public NullWindow {
 public:
  void show() override { ++shows; }
  // Atomic because show() may run on another thread than the test that reads the count.
  std::atomic<int> shows = 0;
};

ComponentTable DialogTable() {
  ComponentTable t;
  t[SlotIndex(ComponentSlot::Window)] = [] { return MakeComponent<RecordingWindow>(); };
  t[SlotIndex(ComponentSlot::Notifier)] = [] { return MakeComponent<CNotifier>(); };
  t[SlotIndex(ComponentSlot::Dialog)] = [] { return MakeComponent<CDialog>(); };
  return t;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<ScriptedDialogs>();
    // Ownership moves to the dialog layer on the next line. This plain pointer stays usable until
    // TearDown removes the back end.
    dialogs_ = backend.get();
    os::SetDialogBackend(std::move(backend));
    // The window thread: serves dialog requests as the window loop does.
    windowThread_ = std::thread([this] {
      auto* notifier = engine_.engine().get<IQuillonNotifier>();
      auto* dialog = engine_.engine().get<IQuillonDialog>();
      while (!stop_) {
        switch (notifier->getRequest()) {
          case MainThreadRequest::None:
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Goes on with the outer loop, so an idle round neither counts as served nor completes
            // a request.
            continue;
          case MainThreadRequest::OpenFileDialog:
            dialog->runOpenDialog();
            break;
          case MainThreadRequest::SaveFileDialog:
            dialog->runSaveDialog();
            break;
          case MainThreadRequest::ColorDialog:
            dialog->runColorDialog();
            break;
          case MainThreadRequest::FolderDialog:
            dialog->runFolderDialog();
            break;
          case MainThreadRequest::FontDialog:
            dialog->runFontDialog();
            break;
        }
        // Counted before complete(), so a caller released by it finds its request already in the
        // count.
        ++served_;
        notifier->complete(0);
      }
    });
  }
  void TearDown() override {
    // The order matters: the thread is stopped and joined first, so no dialog can still be running
    // on the back end when it is removed.
    stop_ = true;
    windowThread_.join();
    os::SetDialogBackend(nullptr);
  }
  IQuillonDialog& dialog() { return *engine_.engine().get<IQuillonDialog>(); }
  RecordingWindow& window() { return engine_.component<RecordingWindow, IQuillonWindow>(); }

  // Declared first and so destroyed last: the window thread works on this engine's components.
  test::LoggerEngine engine_{DialogTable()};
  ScriptedDialogs* dialogs_ = nullptr;
  // Started in SetUp and not here, so stop_ and served_ are already initialised when the thread
  // reads them.
  std::thread windowThread_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> served_ = 0;
};

TEST_F(DialogTest, NoFilterAnswersNoneWithoutAnyDialog) {
  // With an answer ready, a dialog opened by mistake would return a path. The empty results must
  // therefore come from the empty filter list alone.
  dialogs_->path = "/tmp";
  EXPECT_FALSE(Dialog::GetOpenPath({}, u"開く", u""));
  EXPECT_FALSE(Dialog::GetSavePath({}, u"名前を付けて保存", u""));
  EXPECT_EQ(served_, 0);
  EXPECT_EQ(window().shows, 0);
  EXPECT_TRUE(dialogs_->requests.empty());
}

TEST_F(DialogTest, OpenPassesTitleFiltersAndFolderAndAnswersTheFullPath) {
  const test::TempDirectory folder("qil-dialog-open");
  ASSERT_FALSE(folder.path().empty());
  const std::filesystem::path dir = folder.path();
  // The folder sub is never created, so removing the `..` step must work without it.
  dialogs_->path = (dir / "sub/../曲.csv").string();
  const Optional<String> path = Dialog::GetOpenPath(
      {FileFilter::FromType(22), FileFilter::FromType(28)}, u"開く", u"/home/x");
  ASSERT_TRUE(path);
  EXPECT_EQ(path.value(), FromUTF8((dir / "曲.csv").string()));
  EXPECT_EQ(window().shows, 1) << "the owner window is shown first";
  ASSERT_EQ(dialogs_->requests.size(), 1u);
  const os::FileDialogRequest& r = dialogs_->requests[0];
  EXPECT_EQ(r.title, "開く");
  EXPECT_EQ(r.initialDirectory, "/home/x");
  ASSERT_EQ(r.filters.size(), 2u);
  EXPECT_EQ(r.filters[0].description, "CSV ファイル (*.csv)");
  EXPECT_EQ(r.filters[0].pattern, "*.csv");
  EXPECT_EQ(r.filters[1].pattern, "*.*");
  auto& component = static_cast<CDialog&>(dialog());
  // The same layout as FilterText, but with NUL characters for newlines. The length must be given
  // because a NUL would otherwise end the literal early: 16 + 1 + 5 + 1 + 6 + 1 + 3 + 2 = 35.
  EXPECT_EQ(component.openFilterText(),
            String(u"CSV ファイル (*.csv)\0*.csv\0すべての形式\0*.*\0\0", 35));
}

TEST_F(DialogTest, CancelledDialogsAnswerNoneEvenAfterAChoice) {
  dialogs_->path = "/tmp/a.csv";
  EXPECT_TRUE(Dialog::GetSavePath({FileFilter::FromType(22)}, u"名前を付けて保存", u""));
  // The earlier choice must not come back as the answer to a later, cancelled dialog. Colour and
  // font have no scripted answer in this test, so they count as cancelled as well.
  dialogs_->path.reset();
  EXPECT_FALSE(Dialog::GetSavePath({FileFilter::FromType(22)}, u"名前を付けて保存", u""));
  EXPECT_FALSE(Dialog::GetOpenPath({FileFilter::FromType(22)}, u"開く", u""));
  EXPECT_FALSE(dialog().getFolderPath(u"/tmp"));
  EXPECT_FALSE(dialog().getColor());
  EXPECT_FALSE(dialog().getFont());
}

TEST_F(DialogTest, ColourIsRedFromTheLowByteAndCustomColoursAreKept) {
  dialogs_->chosenColor = 0x0000FF;
  const Optional<Color> red = dialog().getColor();
  ASSERT_TRUE(red);
  EXPECT_EQ(red.value(), Color(255, 0, 0, 255));
  // The low byte is red: 0x804020 gives red 0x20, green 0x40 and blue 0x80. Alpha is always filled
  // in as 255.
  dialogs_->chosenColor = 0x804020;
  const Optional<Color> other = dialog().getColor();
  EXPECT_EQ(other.value(), Color(0x20, 0x40, 0x80, 255));
  ASSERT_EQ(dialogs_->customSeen.size(), 2u);
  EXPECT_EQ(dialogs_->customSeen[0][3], 0xFFFFFFu) << "all white at first";
  // The back end wrote this slot during the first dialog, so seeing it here shows that the
  // component carries the custom colours over.
  EXPECT_EQ(dialogs_->customSeen[1][3], 0x0000FFu) << "the first dialog's custom colour";
  // Both dialogs start from white; the colour chosen in the first is not used as the start of the
  // second.
  EXPECT_THAT(dialogs_->initials, ElementsAre(0xFFFFFFu, 0xFFFFFFu)) << "never changed";
}

TEST_F(DialogTest, FolderIsAFullPathEndingInSlash) {
  const test::TempDirectory scratch("qil-dialog-folder");
  ASSERT_FALSE(scratch.path().empty());
  const std::string& dir = scratch.path();
  dialogs_->path = dir;
  // Cleaned up, this path is /tmp. The check for "/." below would catch a leftover of either the
  // single or the double dot.
  const Optional<String> folder = dialog().getFolderPath(u"/tmp/./x/..");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder.value(), FromUTF8(dir) + u"/");
  ASSERT_EQ(dialogs_->folderInitials.size(), 1u);
  EXPECT_EQ(dialogs_->folderInitials[0].rfind("/tmp", 0), 0u);
  EXPECT_EQ(dialogs_->folderInitials[0].find("/."), std::string::npos);
}

TEST_F(DialogTest, FontAnswersPointsAndStyleAndStartsFromMeiryoEveryTime) {
  // 125 comes back as size 12: divided by ten with the fraction dropped. Weight 700 with italic
  // gives style 3, while weight 400 without it gives 0.
  dialogs_->fontAnswer = os::FontDialogAnswer{"Noto Sans CJK JP", 125, 700, true};
  const Optional<FontChoice> bold = dialog().getFont();
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold.value().name, String(u"Noto Sans CJK JP"));
  EXPECT_EQ(bold.value().size, 12);
  EXPECT_EQ(bold.value().style, 3);
  dialogs_->fontAnswer = os::FontDialogAnswer{"IPAGothic", 90, 400, false};
  EXPECT_EQ(dialog().getFont().value().style, 0);
  // The second dialog starts from the same face and size, although the first one answered with
  // another font.
  EXPECT_THAT(dialogs_->fontStarts, ElementsAre(std::pair<std::string, int32_t>{"メイリオ", 12},
                                                std::pair<std::string, int32_t>{"メイリオ", 12}));
}

}  // namespace
}  // namespace qil
