// Dialog layer: file-type helpers and the answering back end that tests run dialogs with.
#include <gtest/gtest.h>

#include "os/dialogs/Dialogs.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TestFiles.hpp"

namespace qil::os {
namespace {

// Each letter becomes a bracket pair of both cases, while a digit such as the 2 of "jp2" stays as
// it is. "*.*" has to become "*", since as a glob it would miss names without a dot.
TEST(DialogFilters, GlobsIgnoreCaseAndStarDotStarMatchesAll) {
  EXPECT_EQ(CaseInsensitiveGlob("*.csv"), "*.[cC][sS][vV]");
  EXPECT_EQ(CaseInsensitiveGlob("*.jp2"), "*.[jJ][pP]2");
  EXPECT_EQ(CaseInsensitiveGlob("*.*"), "*");
  EXPECT_EQ(CaseInsensitiveGlob("*"), "*");
}

// The extension comes from the first pattern of the list and is added only when the last path
// component has none. A different extension is kept, a dot in a folder name does not count
// ("/home/u.d/song" gains ".csv"), and a path ending in a slash has no name to extend.
TEST(DialogFilters, BareNameGetsSelectedTypesExtension) {
  struct Case {
    const char* path;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"/home/u/song", "*.csv", "/home/u/song.csv"},
      {"/home/u/song.csv", "*.csv", "/home/u/song.csv"},
      {"/home/u/song.txt", "*.csv", "/home/u/song.txt"},
      {"/home/u/song", "*.jpg;*.jpeg", "/home/u/song.jpg"},
      {"/home/u/song", "*.*", "/home/u/song"},
      {"/home/u.d/song", "*.csv", "/home/u.d/song.csv"},
      {"song", "*.mid;*.midi", "song.mid"},
      {"/home/u/", "*.csv", "/home/u/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithDefaultExtension(c.path, c.pattern), c.expected) << c.path << " " << c.pattern;
  }
  EXPECT_EQ(DefaultExtension("*.tif;*.tiff"), "tif");
  // A wildcard type has no extension to offer, which is why "*.*" leaves the path unchanged in the
  // table above.
  EXPECT_EQ(DefaultExtension("*.*"), "");
  EXPECT_EQ(DefaultExtension("*"), "");
}

// A new colour goes to the front and pushes the others back; one already in the list keeps its
// place. So 0x00FF00 moves 0x0000FF to slot 1, and remembering 0x0000FF again changes nothing:
// slot 2 is still white.
TEST(DialogCustomColors, ChosenColourComesFirstOnce) {
  std::array<uint32_t, 16> custom;
  custom.fill(0xFFFFFF);
  RememberCustomColor(custom, 0x0000FF);
  RememberCustomColor(custom, 0x00FF00);
  RememberCustomColor(custom, 0x0000FF);
  EXPECT_EQ(custom[0], 0x00FF00u);
  EXPECT_EQ(custom[1], 0x0000FFu);
  EXPECT_EQ(custom[2], 0xFFFFFFu);
}

class AnswerDialogsTest : public ::testing::Test {
 protected:
  // The answers are written before the back end is created, so it finds them whenever it reads the
  // file.
  std::unique_ptr<DialogBackend> Make(const std::string& text) {
    test::WriteFile(answers_, text);
    return CreateAnswerDialogs(answers_, record_);
  }
  // Declared first because the two paths below are built from it; members are initialized in
  // declaration order.
  const test::TempDirectory dir_{"qil-dialogs"};
  const std::string answers_ = dir_.file("answers.txt");
  const std::string record_ = dir_.file("record.txt");
};

// Each call takes the next answer line, passing over comments and blank lines. An answer runs to
// the end of its line, so names may hold spaces.
TEST_F(AnswerDialogsTest, AnswersInOrderAndRecordsWhatWasAsked) {
  auto dialogs = Make(
      "# a comment\n"
      "open /tmp/a.csv\n"
      "\n"
      "save /tmp/new song\n"
      "color FF0000\n"
      "font 12 3 メイリオ\n"
      "message 6\n"
      "folder /tmp/\n");
  FileDialogRequest request{"開く", {{"CSV ファイル (*.csv)", "*.csv"}}, ""};
  EXPECT_EQ(dialogs->openFile(request), "/tmp/a.csv");
  request.title = "名前を付けて保存";
  // A scripted name is completed like a typed one: "/tmp/new song" gets the extension of the
  // request's "*.csv".
  EXPECT_EQ(dialogs->saveFile(request), "/tmp/new song.csv");
  std::array<uint32_t, 16> custom;
  custom.fill(0xFFFFFF);
  EXPECT_EQ(dialogs->color(0xFFFFFF, custom), 0x0000FFu) << "red is the low byte";
  // The chosen colour is also remembered in the caller's list.
  EXPECT_EQ(custom[0], 0x0000FFu);
  auto font = dialogs->font("メイリオ", 12);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->face, "メイリオ");
  // The answer gives the size in points, so 12 becomes 120 tenths.
  EXPECT_EQ(font->tenthsOfPoint, 120);
  EXPECT_GE(font->weight, 700);
  EXPECT_TRUE(font->italic);
  EXPECT_EQ(dialogs->messageBox("確認", "保存しますか?", kMbYesNo), kIdYes);
  EXPECT_EQ(dialogs->folder("/home/"), "/tmp/");
  EXPECT_EQ(dialogs->openFile(request), std::nullopt) << "no answer left: cancelled";

  // The record holds the requests, not the answers: "message 4" is the button set asked for, while
  // the answer was 6. The last line shows that a call with no answer left is recorded too.
  EXPECT_EQ(test::ReadFile(record_),
            "open 開く\t\tCSV ファイル (*.csv)|*.csv\n"
            "save 名前を付けて保存\t\tCSV ファイル (*.csv)|*.csv\n"
            "color FFFFFF\n"
            "font 12 メイリオ\n"
            "message 4\t確認\t保存しますか?\n"
            "folder /home/\n"
            "open 名前を付けて保存\t\tCSV ファイル (*.csv)|*.csv\n");
}

// A line that does not fit is still used up: if openFile left the "save" line in place, saveFile
// would return its path instead of taking "cancel".
TEST_F(AnswerDialogsTest, MismatchedOrCancelledAnswersGiveNone) {
  auto dialogs = Make("save /tmp/x.csv\ncancel\ncolor 12345\nmessage x\n");
  FileDialogRequest request{"開く", {{"CSV ファイル (*.csv)", "*.csv"}}, ""};
  EXPECT_EQ(dialogs->openFile(request), std::nullopt) << "a save answer does not open";
  EXPECT_EQ(dialogs->saveFile(request), std::nullopt);
  std::array<uint32_t, 16> custom{};
  EXPECT_EQ(dialogs->color(0, custom), std::nullopt) << "malformed colour";
  EXPECT_EQ(dialogs->messageBox("c", "t", kMbOkCancel), kIdCancel);
}

// A message box must return some button, so without an answer it gives Cancel where there is one,
// No for Yes/No, and OK when that is the only button.
TEST_F(AnswerDialogsTest, MessageBoxWithoutAnswerTakesEscapeButton) {
  auto dialogs = Make("");
  EXPECT_EQ(dialogs->messageBox("Quillon 初期化エラー", "x", kMbOk), kIdOk);
  EXPECT_EQ(dialogs->messageBox("c", "t", kMbYesNoCancel), kIdCancel);
  EXPECT_EQ(dialogs->messageBox("c", "t", kMbYesNo), kIdNo);
}

// A file that does not exist acts like an empty script: creation succeeds and the dialogs come
// back cancelled.
TEST_F(AnswerDialogsTest, MissingAnswerFileCancelsEverything) {
  auto dialogs = CreateAnswerDialogs(dir_.file("none.txt"), "");
  EXPECT_EQ(dialogs->folder(""), std::nullopt);
  EXPECT_EQ(dialogs->font("メイリオ", 12), std::nullopt);
}

TEST(DialogBackendChoice, AnswerFileVariableSelectsAnswers) {
  const test::TempDirectory dir("qil-dialogs");
  const std::string answers = dir.file("choice.txt");
  test::WriteFile(answers, "open /tmp/chosen.csv\n");
  {
    const qil::test::ScopedEnv answerFile("QIL_DIALOG_ANSWERS", answers);
    // Dropping the current back end makes Dialogs() choose again, now with the variable set.
    SetDialogBackend(nullptr);
    EXPECT_EQ(Dialogs().openFile({"開く", {{"CSV", "*.csv"}}, ""}), "/tmp/chosen.csv");
  }
  // Dropped again once the variable's scope has ended, so that later tests do not inherit the back
  // end tied to this answer file.
  SetDialogBackend(nullptr);
}

}  // namespace
}  // namespace qil::os
