// The saver and loader on a scripted dialog and drop queue: which path a score takes, when
// requests wait, and the window that refuses files of a newer data version.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/LkEditorTestEngine.hpp"
#include "file/LkScoreLoader.hpp"
#include "file/LkScoreSaver.hpp"
#include "support/TempDirectory.hpp"

namespace qil {
namespace {

using test::IsShown;
using test::ReadBytes;
using test::WriteBytes;

class ScoreFileControllers : public ::testing::Test {
 protected:
  ScoreFileControllers() {
    score.setTitle(u"Stavelark ver1.02");
    score.setCaptionHandler([this](const String& caption) { captions.push_back(caption); });
  }

  // A short phrase: E4 quarter, G4 eighth dotted, a rest, with string 2 sounding on column 0.
  void writePhrase() {
    score.clear();
    score.addColumn(64, 4, 0, kNoteSound);
    score.addColumn(67, 8, 1, kNoteSound);
    score.addColumn(60, 2, 0, kNoteRest);
    score.setStringMute(false, 0, 1);
  }
  String path(const std::string& name) const { return FromUTF8(folder.file(name)); }
  void answer(const std::string& name) { engine.dialog().answers.push_back(path(name)); }
  // The texts of the failures logged from line `first` on.
  std::vector<String> failuresSince(size_t first) {
    const std::vector<test::LoggedLine> lines = engine.logger().lines();
    std::vector<String> failures;
    for (size_t i = first; i < lines.size(); ++i) {
      if (lines[i].level == LogLevel::Fail) failures.push_back(lines[i].text);
    }
    return failures;
  }
  // A file error window, hidden, titled "Error", with `text` and OK in the look of the
  // editor's other message windows.
  static void expectTheErrorWindow(GUI& window, const String& textName, const String& buttonName,
                                   const String& text) {
    EXPECT_FALSE(IsShown(window));
    EXPECT_EQ(window.getTitle(), String(u"Error"));
    EXPECT_EQ(window.text(textName).text, text);
    EXPECT_EQ(window.button(buttonName).label, String(u"OK"));
    EXPECT_EQ(window.style().padding, Padding(1));
    EXPECT_EQ(window.button(buttonName).style.margin, Padding(1));
    ASSERT_TRUE(window.style().shadowColor.hasValue());
    EXPECT_EQ(window.style().shadowColor.value().a, 0.0);
  }

  test::EditorTestEngine engine;
  const test::TempDirectory folder{"stavelark-files"};
  LkSettings settings;
  LkScore score;
  LkPitchTable pitches;
  LkScoreSaver saver{score, settings, pitches};
  LkScoreLoader loader{score, settings, pitches};
  std::vector<String> captions;
};

TEST_F(ScoreFileControllers, SaveWithoutNameAsksThenLaterSavesGoStraightToThePath) {
  ASSERT_TRUE(engine.initOk);
  writePhrase();
  answer("song.csv");
  settings.saveRequest = 1;
  saver.update();
  EXPECT_EQ(settings.saveRequest, 0);
  ASSERT_EQ(engine.dialog().asked.size(), 1u);
  const test::DialogAsk& ask = engine.dialog().asked[0];
  EXPECT_EQ(ask.kind, "save");
  EXPECT_EQ(ask.title, String(u"名前を付けて保存"));
  EXPECT_EQ(ask.filter, String(u"CSV ファイル (*.csv)\n*.csv\n\n"));
  EXPECT_EQ(score.filePath, path("song.csv"));
  EXPECT_EQ(score.fileName, String(u"song.csv"));
  ASSERT_FALSE(captions.empty());
  EXPECT_EQ(captions.back(), String(u"Stavelark ver1.02 - song.csv"));

  score.addColumn(72, 16, 0, kNoteSound);
  settings.saveRequest = 1;
  saver.update();
  EXPECT_EQ(engine.dialog().asked.size(), 1u);
  LkScore reread;
  LkSettings rereadSettings;
  ASSERT_EQ(saver.file.readScoreFile(path("song.csv"), reread, rereadSettings, pitches),
            LkScoreReadResult::kScore);
  EXPECT_EQ(reread.columnCount(), 4);
}

TEST_F(ScoreFileControllers, SaveAsStartsInTheCurrentFilesFolder) {
  answer("a.csv");
  ASSERT_TRUE(saver.saveAs());
  answer("b.csv");
  ASSERT_TRUE(saver.saveAs());
  ASSERT_EQ(engine.dialog().asked.size(), 2u);
  EXPECT_EQ(engine.dialog().asked[0].initialDirectory, String());
  EXPECT_EQ(engine.dialog().asked[1].initialDirectory, FromUTF8(folder.path() + "/"));
  EXPECT_EQ(score.fileName, String(u"b.csv"));
}

TEST_F(ScoreFileControllers, CancelledSaveAsWritesNothingAndKeepsThePath) {
  answer("kept.csv");
  ASSERT_TRUE(saver.saveAs());
  engine.dialog().answers.push_back(Optional<String>());
  settings.saveAsRequest = 1;
  saver.update();
  EXPECT_EQ(settings.saveAsRequest, 0);
  EXPECT_EQ(score.filePath, path("kept.csv"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A save that fails says so in a window of the loader's look, which holds every other part
// of the editor until its OK; the score keeps its path and the caption.
TEST_F(ScoreFileControllers, FailedSaveKeepsThePathAndSaysSoUntilOK) {
  ASSERT_TRUE(engine.initOk);
  answer("kept.csv");
  ASSERT_TRUE(saver.saveAs());
  ASSERT_NO_FATAL_FAILURE(expectTheErrorWindow(saver.errorGui, u"SaveErrorText", u"SaveErrorButton",
                                               u"ファイルを保存できませんでした。"));
  EXPECT_EQ(saver.errorGui.style().padding, loader.errorGui.style().padding);

  // A folder now stands at the score's path, so Save cannot write there; the Save As asked
  // for in the same frame waits for the window.
  std::filesystem::remove(folder.file("kept.csv"));
  std::filesystem::create_directories(folder.file("kept.csv"));
  const size_t linesBefore = engine.logger().lines().size();
  settings.saveRequest = settings.saveAsRequest = 1;
  saver.update();
  EXPECT_TRUE(IsShown(saver.errorGui));
  EXPECT_EQ(settings.modalLock, 1);
  EXPECT_EQ(settings.saveRequest, 0);
  EXPECT_EQ(settings.saveAsRequest, 1);
  EXPECT_EQ(engine.dialog().asked.size(), 1u);
  EXPECT_EQ(score.filePath, path("kept.csv"));
  EXPECT_EQ(captions.back(), String(u"Stavelark ver1.02 - kept.csv"));
  EXPECT_EQ(failuresSince(linesBefore),
            std::vector<String>{String(u"楽譜ファイル \"") + path("kept.csv") +
                                u"\" を保存できませんでした。"});
  // Centred on the 640 x 480 window.
  engine.frame();
  const Rect r = saver.errorGui.getRect();
  EXPECT_NEAR(r.x + r.w / 2, 320, 1);
  EXPECT_NEAR(r.y + r.h / 2, 240, 1);

  // Nothing is served while it is shown.
  settings.saveRequest = settings.openRequest = 1;
  saver.update();
  loader.update();
  EXPECT_EQ(settings.saveRequest, 1);
  EXPECT_EQ(settings.openRequest, 1);
  EXPECT_EQ(engine.dialog().asked.size(), 1u);

  // OK frees the editor: the pending Save fails again and says so again; after its OK the
  // Save As asks for a name.
  test::Press(saver.errorGui, u"SaveErrorButton");
  settings.openRequest = 0;
  saver.update();
  EXPECT_TRUE(IsShown(saver.errorGui));
  EXPECT_EQ(settings.modalLock, 1);
  EXPECT_EQ(settings.saveRequest, 0);
  test::Press(saver.errorGui, u"SaveErrorButton");
  engine.dialog().answers.push_back(Optional<String>());
  saver.update();
  EXPECT_FALSE(IsShown(saver.errorGui));
  EXPECT_EQ(settings.modalLock, 0);
  EXPECT_EQ(settings.saveAsRequest, 0);
  ASSERT_EQ(engine.dialog().asked.size(), 2u);
  EXPECT_EQ(engine.dialog().asked.back().kind, "save");
  EXPECT_EQ(score.filePath, path("kept.csv"));
}

// A cancelled dialog is no failure: nothing is shown.
TEST_F(ScoreFileControllers, CancelledSaveShowsNoError) {
  ASSERT_TRUE(engine.initOk);
  engine.dialog().answers.push_back(Optional<String>());
  settings.saveRequest = 1;
  saver.update();
  EXPECT_FALSE(IsShown(saver.errorGui));
  EXPECT_EQ(settings.modalLock, 0);
}

TEST_F(ScoreFileControllers, RequestsWaitWhilePlayingCapturingOrModal) {
  struct Case {
    LkScoreMode mode;
    int32_t lock;
  };
  for (const Case& blocked : {Case{LkScoreMode::Playing, 0}, Case{LkScoreMode::PageScreenshots, 0},
                              Case{LkScoreMode::Editing, 1}}) {
    score.mode = blocked.mode;
    settings.modalLock = blocked.lock;
    settings.saveRequest = settings.saveAsRequest = settings.openRequest = 1;
    engine.drops().items = {path("x.csv")};
    saver.update();
    loader.update();
    EXPECT_EQ(settings.saveRequest, 1);
    EXPECT_EQ(settings.saveAsRequest, 1);
    EXPECT_EQ(settings.openRequest, 1);
    EXPECT_EQ(engine.drops().items.size(), 1u);
    EXPECT_TRUE(engine.dialog().asked.empty());
  }
  score.mode = LkScoreMode::Editing;
  settings.modalLock = 0;
  settings.openRequest = 0;
  engine.drops().items.clear();
  saver.update();  // Save then Save As, each asking (no name yet), both cancelled.
  EXPECT_EQ(engine.dialog().asked.size(), 2u);
  EXPECT_EQ(settings.saveRequest, 0);
  EXPECT_EQ(settings.saveAsRequest, 0);
}

TEST_F(ScoreFileControllers, OpenReadsTheChosenFileBack) {
  writePhrase();
  settings.stringCount = 7;
  score.setBpm(90);
  answer("phrase.csv");
  ASSERT_TRUE(saver.saveAs());
  score.clear();
  score.addColumn(60, 4, 0, kNoteSound);
  score.resetFileName();
  settings.stringCount = 6;
  score.setBpm(120);

  answer("phrase.csv");
  settings.openRequest = 1;
  loader.update();
  EXPECT_EQ(settings.openRequest, 0);
  ASSERT_EQ(engine.dialog().asked.size(), 2u);
  EXPECT_EQ(engine.dialog().asked[1].kind, "open");
  EXPECT_EQ(engine.dialog().asked[1].title, String(u"開く"));
  EXPECT_EQ(engine.dialog().asked[1].filter, String(u"CSV ファイル (*.csv)\n*.csv\n\n"));
  ASSERT_EQ(score.columnCount(), 3);
  EXPECT_EQ(score.columns[1].notes[0].pitch, 67);
  EXPECT_EQ(score.columns[1].notes[0].length, 8);
  EXPECT_EQ(score.columns[1].notes[0].dots, 1);
  EXPECT_EQ(score.columns[2].notes[0].state, kNoteRest);
  EXPECT_FALSE(score.columns[0].cells[1].muted);
  EXPECT_EQ(settings.stringCount, 7);
  EXPECT_EQ(score.bpm, 90);
  EXPECT_EQ(score.fileName, String(u"phrase.csv"));
  EXPECT_EQ(captions.back(), String(u"Stavelark ver1.02 - phrase.csv"));
}

TEST_F(ScoreFileControllers, CancelledOpenKeepsTheScore) {
  writePhrase();
  engine.dialog().answers.push_back(Optional<String>());
  settings.openRequest = 1;
  loader.update();
  EXPECT_EQ(score.columnCount(), 3);
  EXPECT_EQ(settings.openRequest, 0);
}

std::string NewerVersionFile() {
  return "\xEF\xBB\xBF\r\n\"DataVer\",\"3\",\"BPM\",\"60\"\r\n\"Type\",\"ScorePitch0\","
         "\"ScorePhoneticValue0\"\r\n\"\",\"E4\",\"8\"\r\n";
}

TEST_F(ScoreFileControllers, NewerVersionIsRefusedWithTheErrorWindowAndNoPath) {
  ASSERT_TRUE(engine.initOk);
  answer("kept.csv");
  ASSERT_TRUE(saver.saveAs());
  WriteBytes(folder.file("newer.csv"), NewerVersionFile());
  ASSERT_NO_FATAL_FAILURE(expectTheErrorWindow(
      loader.errorGui, u"DataErrorText", u"DataErrorButton", u"サポートされていないデータです。"));
  EXPECT_EQ(loader.errorGui.button(u"DataErrorButton").style.padding, Padding(1));
  EXPECT_EQ(engine.fonts().created.back(), String(u"UmePlus P Gothic"));
  EXPECT_EQ(engine.fonts().sizes.back(), 9);

  engine.drops().items = {path("newer.csv")};
  loader.update();
  EXPECT_TRUE(IsShown(loader.errorGui));
  EXPECT_EQ(settings.modalLock, 1);
  ASSERT_EQ(score.columnCount(), 1);
  EXPECT_EQ(score.columns[0].notes[0].pitch, 72);
  EXPECT_EQ(score.bpm, 120);
  EXPECT_TRUE(score.filePath.empty());
  EXPECT_EQ(captions.back(), String(u"Stavelark ver1.02 - "));
  // Centred on the 640 x 480 window.
  engine.frame();
  const Rect r = loader.errorGui.getRect();
  EXPECT_NEAR(r.x + r.w / 2, 320, 1);
  EXPECT_NEAR(r.y + r.h / 2, 240, 1);

  // While it is shown nothing else is served; a save must ask for a name.
  settings.openRequest = 1;
  loader.update();
  EXPECT_EQ(settings.openRequest, 1);
  test::Press(loader.errorGui, u"DataErrorButton");
  settings.openRequest = 0;
  loader.update();
  EXPECT_FALSE(IsShown(loader.errorGui));
  EXPECT_EQ(settings.modalLock, 0);
  engine.dialog().answers.push_back(Optional<String>());
  saver.save();
  EXPECT_EQ(engine.dialog().asked.back().kind, "save");
  EXPECT_EQ(ReadBytes(folder.file("newer.csv")), NewerVersionFile());
}

TEST_F(ScoreFileControllers, DropReadsOnlyTheFirstFileAndOnlyScoresTakeThePath) {
  writePhrase();
  answer("first.csv");
  ASSERT_TRUE(saver.saveAs());
  score.clear();
  score.addColumn(50, 1, 0, kNoteSound);
  answer("second.csv");
  ASSERT_TRUE(saver.saveAs());

  engine.drops().items = {path("first.csv"), path("second.csv")};
  loader.update();
  EXPECT_TRUE(engine.drops().items.empty());
  EXPECT_EQ(score.columnCount(), 3);
  EXPECT_EQ(score.fileName, String(u"first.csv"));

  // A picture dropped on the window is no score: it must never become the next Save's target.
  WriteBytes(folder.file("photo.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  engine.drops().items = {path("photo.png")};
  loader.update();
  EXPECT_TRUE(score.filePath.empty());
  ASSERT_EQ(score.columnCount(), 1);
  EXPECT_EQ(score.columns[0].notes[0].pitch, 60);
  EXPECT_EQ(settings.modalLock, 0);
  engine.dialog().answers.push_back(Optional<String>());
  settings.saveRequest = 1;
  saver.update();
  EXPECT_EQ(engine.dialog().asked.back().kind, "save");
  EXPECT_EQ(ReadBytes(folder.file("photo.png")).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace qil
