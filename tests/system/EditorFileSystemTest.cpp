// Score files end to end: a phrase saved through the real save dialog, a new score, the file
// opened again through the open dialog; a dropped file of a newer data version refused with
// the "Error" window and no path.
#include <gtest/gtest.h>

#include "system/EditorHarness.hpp"

namespace {

using qil::test::CsvRow;
using qil::test::Editor;
using qil::test::kOpenChooserTitle;
using qil::test::kSaveChooserTitle;
using qil::test::kStateMs;
using qil::test::ReadFile;
using qil::test::WaitFor;
using qil::test::WriteFile;

const char* const kBaseTitle = qil::test::kEditorCaption;
// A window of another thread (a dialog, a caption) changes within this; a wait only lasts
// this long when something is wrong.
constexpr int kChangeMs = kStateMs / 2;
// How long a path typed into a chooser is given to close it before it is typed again.
constexpr int kRetypeMs = 10000;

std::string NewerVersionFile() {
  return "\xEF\xBB\xBF\r\n" + CsvRow({"DataVer", "3", "BPM", "60"}) +
         CsvRow({"Type", "ScorePitch0", "ScorePhoneticValue0"}) + CsvRow({"", "E4", "8"});
}

TEST(EditorFile, DroppedNewerVersionFileIsRefusedAndTakesNoPath) {
  Editor editor({.answers = "cancel\ncancel\ncancel\n"});
  ASSERT_TRUE(editor.start());
  const std::string newer = editor.file("newer.csv");
  WriteFile(newer, NewerVersionFile());
  EXPECT_EQ(editor.title(), kBaseTitle);

  ASSERT_TRUE(editor.drop(newer, 400, 300)) << "no XdndFinished";
  ASSERT_TRUE(WaitFor([&] { return editor.title() == std::string(kBaseTitle) + " - "; }, kChangeMs))
      << editor.title();

  // While it is shown, Ctrl+S asks nothing.
  editor.focus();
  editor.key("ctrl+s");
  EXPECT_EQ(editor.asked(), "");

  // OK is the first widget of the window's lower row, so its place follows the width of the
  // message in the font: try the points around where it lies with this system's fonts first.
  // Clicks beside the modal window do nothing; after each, Ctrl+S asks for a name once the
  // lock is free.
  ASSERT_TRUE(editor.clickNear(264, 268, 230, 340, 10, 244, 300, 6,
                               [&] { return editor.saveAsksForAName(); }));

  // The score has no path: Save asked for one instead of writing over the refused file.
  EXPECT_EQ(ReadFile(newer), NewerVersionFile());
  EXPECT_TRUE(editor.running());
}

// A file that cannot be read gives the default score, which takes its path as any file
// opened does: the caption names the file, and Save writes there without asking.
TEST(EditorFile, FileThatCannotBeOpenedGivesItsNameToTheCaption) {
  Editor editor;
  ASSERT_TRUE(editor.start());
  // The open dialog's answer names a file in the editor's working folder, which is made with
  // the editor.
  const std::string missing = editor.file("missing.csv");
  WriteFile(editor.file("answers.txt"), "open " + missing + "\n");
  // File > Open.
  editor.click(35, 12);
  editor.click(89, 39);
  ASSERT_TRUE(WaitFor([&] { return editor.title() == std::string(kBaseTitle) + " - missing.csv"; },
                      kChangeMs))
      << editor.title();
  editor.focus();
  editor.key("ctrl+s");
  EXPECT_TRUE(WaitFor([&] { return !ReadFile(missing).empty(); }, kChangeMs));
  EXPECT_EQ(editor.asked().find("save"), std::string::npos) << editor.asked();
  editor.key("Escape");
  EXPECT_EQ(editor.wait(qil::test::kStateSeconds), 0) << editor.err();
}

// Types a path into the GTK file chooser named `title` and confirms it. The chooser takes
// keys only once it has the focus and its entry is up: what was typed counts once the chooser
// closes, and until it does the entry is cleared and the path typed again.
::testing::AssertionResult AnswerDialog(Editor& editor, const std::string& title,
                                        const std::string& path) {
  const std::string dialog = editor.waitForWindow(title, kChangeMs);
  if (dialog.empty()) return ::testing::AssertionFailure() << "no window " << title;
  for (int attempt = 0; attempt < 5; ++attempt) {
    editor.xdotool("windowfocus --sync " + dialog);
    // The save chooser starts in its name entry (select its text to replace it); the open
    // chooser needs its location entry opened.
    editor.xdotool(title == kOpenChooserTitle ? "key ctrl+l" : "key ctrl+a");
    editor.xdotool("type --delay 15 '" + path + "'");
    editor.xdotool("key Return");
    if (WaitFor([&] { return editor.waitForWindow(title, 0).empty(); }, kRetypeMs)) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << title << " stayed open";
}

TEST(EditorFile, PhraseSavedThroughTheDialogOpensAgainWithTheSameColumns) {
  Editor editor({.realDialogs = true});
  ASSERT_TRUE(editor.start());
  // E4 quarter, G4 eighth, an eighth rest, C5 dotted eighth; string 1 sounding on the TAB.
  editor.key("3 Right 5 shift+Left Right m Right 8 d");
  editor.key("shift+Tab m shift+Tab");

  // Save without a name opens the save dialog; a name typed without extension gets ".csv".
  editor.key("ctrl+s");
  ASSERT_TRUE(AnswerDialog(editor, kSaveChooserTitle, editor.file("phrase")));
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(editor.file("phrase.csv")).empty(); }, kChangeMs));
  EXPECT_TRUE(WaitFor([&] { return editor.title() == std::string(kBaseTitle) + " - phrase.csv"; },
                      kChangeMs))
      << editor.title();
  const std::string saved = ReadFile(editor.file("phrase.csv"));
  EXPECT_NE(saved.find(CsvRow({"", "G4", "8", "", ""}).substr(0, 17)), std::string::npos);

  // New asks first; Yes leaves one C4 quarter and no name.
  editor.focus();
  editor.key("ctrl+n");
  // "はい": the window is 290 wide, centred at x 384; its button row follows the font.
  ASSERT_TRUE(editor.clickDown(312, 244, 330, 3, [&] {
    return editor.title() == std::string(kBaseTitle) + " - ";
  })) << editor.title();

  // File > Open through the open dialog.
  editor.focus();
  editor.click(35, 12);
  editor.click(89, 39);
  ASSERT_TRUE(AnswerDialog(editor, kOpenChooserTitle, editor.file("phrase.csv")));
  ASSERT_TRUE(WaitFor([&] { return editor.title() == std::string(kBaseTitle) + " - phrase.csv"; },
                      kChangeMs))
      << editor.title();

  // Saved again under another name, the score read back writes the same bytes.
  editor.focus();
  editor.key("ctrl+a");
  ASSERT_TRUE(AnswerDialog(editor, kSaveChooserTitle, editor.file("again.csv")));
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(editor.file("again.csv")).empty(); }, kChangeMs));
  EXPECT_EQ(ReadFile(editor.file("again.csv")), saved);
  EXPECT_TRUE(editor.running());
}

}  // namespace
