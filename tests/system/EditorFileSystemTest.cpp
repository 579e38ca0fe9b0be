// Score files end to end: a phrase saved through the real save dialog, a new score, the file
// opened again through the open dialog; a dropped file of a newer data version refused with
// the "Error" window and no path.
#include <gtest/gtest.h>

#include "system/EditorFileHarness.hpp"

namespace {

using editor_test::CsvRow;
using editor_test::Editor;
using editor_test::ReadFile;
using editor_test::Sleep;
using editor_test::WaitFor;
using editor_test::WriteFile;

const char* const kBaseTitle = "Stavelark ver1.02";

std::string NewerVersionFile() {
  return "\xEF\xBB\xBF\r\n" + CsvRow({"DataVer", "3", "BPM", "60"}) +
         CsvRow({"Type", "ScorePitch0", "ScorePhoneticValue0"}) + CsvRow({"", "E4", "8"});
}

TEST(EditorFile, DroppedNewerVersionFileIsRefusedAndTakesNoPath) {
  const char* answersName = "answers.txt";
  editor_test::TempDirectory files;
  WriteFile(files.file(answersName), "cancel\ncancel\ncancel\n");
  Editor editor({{"QIL_DIALOG_ANSWERS", files.file(answersName)},
                 {"QIL_DIALOG_RECORD", files.file("asked.txt")}});
  ASSERT_TRUE(editor.start()) << editor.err();
  const std::string newer = files.file("newer.csv");
  WriteFile(newer, NewerVersionFile());
  EXPECT_EQ(editor.title(), kBaseTitle);

  ASSERT_TRUE(editor.drop(newer, 400, 300)) << "no XdndFinished";
  ASSERT_TRUE(WaitFor([&] { return editor.title() == std::string(kBaseTitle) + " - "; }, 5000))
      << editor.title();
  Sleep(300);

  // While it is shown, Ctrl+S asks nothing.
  editor.focus();
  editor.key("ctrl+s", 400);
  EXPECT_EQ(ReadFile(files.file("asked.txt")), "");

  // OK is the first widget of the window's lower row, so its place follows the width of the
  // message in the font: try the points around where it lies with this system's fonts first.
  // Clicks beside the modal window do nothing; after each, Ctrl+S asks for a name once the
  // lock is free.
  const bool released = editor.clickNear(264, 268, 230, 340, 10, 244, 300, 6, [&] {
    editor.key("ctrl+s", 150);
    return ReadFile(files.file("asked.txt")).find("save") != std::string::npos;
  });
  ASSERT_TRUE(released);

  // The score has no path: Save asked for one instead of writing over the refused file.
  EXPECT_EQ(ReadFile(newer), NewerVersionFile());
  EXPECT_TRUE(editor.running());
}

// Types a path into the GTK file chooser named `title` and confirms it.
bool AnswerDialog(Editor& editor, const std::string& title, const std::string& path) {
  const std::string dialog = editor.waitForWindow(title, 8000);
  if (dialog.empty()) return false;
  Sleep(800);
  editor.xdotool("windowfocus --sync " + dialog);
  Sleep(200);
  // The save chooser starts in its name entry (select its text to replace it); the open
  // chooser needs its location entry opened.
  editor.xdotool(title == "開く" ? "key ctrl+l" : "key ctrl+a");
  Sleep(200);
  editor.xdotool("type --delay 15 '" + path + "'");
  Sleep(300);
  editor.xdotool("key Return");
  return WaitFor([&] { return editor.waitForWindow(title, 100).empty(); }, 5000);
}

TEST(EditorFile, PhraseSavedThroughTheDialogOpensAgainWithTheSameColumns) {
  Editor editor;
  ASSERT_TRUE(editor.start()) << editor.err();
  // E4 quarter, G4 eighth, an eighth rest, C5 dotted eighth; string 1 sounding on the TAB.
  editor.key("3 Right 5 shift+Left Right m Right 8 d");
  editor.key("shift+Tab m shift+Tab", 300);

  // Save without a name opens the save dialog; a name typed without extension gets ".csv".
  editor.key("ctrl+s", 300);
  ASSERT_TRUE(AnswerDialog(editor, "名前を付けて保存", editor.file("phrase")));
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(editor.file("phrase.csv")).empty(); }, 5000));
  EXPECT_TRUE(
      WaitFor([&] { return editor.title() == std::string(kBaseTitle) + " - phrase.csv"; }, 3000))
      << editor.title();
  const std::string saved = ReadFile(editor.file("phrase.csv"));
  EXPECT_NE(saved.find(CsvRow({"", "G4", "8", "", ""}).substr(0, 17)), std::string::npos);

  // New asks first; Yes leaves one C4 quarter and no name.
  editor.focus();
  editor.key("ctrl+n", 400);
  // "はい": the window is 290 wide, centred at x 384; its button row follows the font.
  ASSERT_TRUE(editor.clickDown(312, 244, 330, 3, [&] {
    return editor.title() == std::string(kBaseTitle) + " - ";
  })) << editor.title();

  // File > Open through the open dialog.
  editor.focus();
  editor.click(35, 12);
  editor.click(89, 39);
  ASSERT_TRUE(AnswerDialog(editor, "開く", editor.file("phrase.csv")));
  ASSERT_TRUE(
      WaitFor([&] { return editor.title() == std::string(kBaseTitle) + " - phrase.csv"; }, 3000))
      << editor.title();

  // Saved again under another name, the score read back writes the same bytes.
  editor.focus();
  editor.key("ctrl+a", 300);
  ASSERT_TRUE(AnswerDialog(editor, "名前を付けて保存", editor.file("again.csv")));
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(editor.file("again.csv")).empty(); }, 5000));
  EXPECT_EQ(ReadFile(editor.file("again.csv")), saved);
  EXPECT_TRUE(editor.running());
}

}  // namespace
