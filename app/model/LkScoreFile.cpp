// Writing and reading score files.
#include "model/LkScoreFile.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/Logger.hpp"
#include "io/BinaryWriter.hpp"
#include "io/CSVReader.hpp"
#include "io/RecordBlock.hpp"
#include "text/Format.hpp"

namespace qil {

namespace {

constexpr int32_t kCells = 12;

// Column numbers of the names of a "Type" row; later duplicates win, unknown names give 0.
class HeaderColumns {
 public:
  void add(const String& name, size_t column) { columns_[name] = column; }
  size_t operator()(const String& name) const {
    const auto found = columns_.find(name);
    return found == columns_.end() ? 0 : found->second;
  }

 private:
  std::map<String, size_t> columns_;
};

// A CSV document built in memory as UTF-8 after the byte-order mark: quoted fields, a comma
// before every field but a row's first, CR LF after each row.
struct CsvText {
  CsvText() { bytes = "\xEF\xBB\xBF"; }
  void write(const String& value) {
    open();
    // Every key, note name and number is ASCII; anything else goes through the converter.
    bool ascii = true;
    for (const char16_t unit : value) ascii = ascii && unit < 0x80;
    if (ascii) {
      for (const char16_t unit : value) bytes += static_cast<char>(unit);
    } else {
      bytes += ToUTF8(value);
    }
    bytes += '"';
  }
  void write(bool value) { write(value ? kTrue : kFalse); }
  void write(int32_t value) {
    open();
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    bytes.append(digits, end);
    bytes += '"';
  }
  void nextLine() {
    bytes += "\r\n";
    atLineStart = true;
  }
  // The separator and the opening quote of a field.
  void open() {
    if (!atLineStart) bytes += ',';
    atLineStart = false;
    bytes += '"';
  }

  const String kTrue = u"true";
  const String kFalse = u"false";
  std::string bytes;
  bool atLineStart = true;
};

// A number as a field after a comma.
void AppendNumber(std::string& bytes, int32_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  bytes += ",\"";
  bytes.append(digits, end);
  bytes += '"';
}

// The settings (DataVer) row: the data version, the display options, tempo, time signature,
// strings and tuning.
void WriteSettingsRow(CsvText& writer, const LkScoreFileKeys& keys, const LkScore& score,
                      const LkSettings& settings, const LkPitchTable& pitches) {
  writer.write(keys.dataVer);
  writer.write(keys.dataVersion);
  writer.write(keys.showSelectNoteMenu);
  writer.write(settings.showSelectNoteMenu);
  writer.write(keys.colorModeIsWhite);
  writer.write(settings.colorMode == 1);
  writer.write(keys.drawStaffNotation);
  writer.write(settings.drawStaffNotation);
  writer.write(keys.drawTabScore);
  writer.write(settings.drawTabScore);
  writer.write(keys.equivalentTabNote);
  writer.write(settings.equivalentTabNote);
  writer.write(keys.hideMuteTabNote);
  writer.write(settings.hideMuteTabNote);
  writer.write(keys.bpm);
  writer.write(score.bpm);
  writer.write(keys.measure);
  writer.write(score.measureNumerator);
  writer.write(score.measureDenominator);
  writer.write(keys.stringNum);
  writer.write(settings.stringCount);
  writer.write(keys.stringPitch);
  for (uint8_t pitch : settings.tuning) writer.write(pitches.noteNumberToName(pitch));
  writer.nextLine();
}

// The header (Type) row: four names for each note of the score's longest column (at least
// one), then two for each tab cell.
void WriteHeaderRow(CsvText& writer, const LkScoreFileKeys& keys, const LkScore& score) {
  size_t notes = 1;
  for (const LkScoreColumn& column : score.columns) notes = std::max(notes, column.notes.size());
  writer.write(keys.type);
  for (size_t i = 0; i < notes; ++i) {
    const int32_t index = static_cast<int32_t>(i);
    writer.write(Format(keys.scorePitch, index));
    writer.write(Format(keys.scorePhoneticValue, index));
    writer.write(Format(keys.scoreDot, index));
    writer.write(Format(keys.scoreMute, index));
  }
  for (int32_t z = 0; z < kCells; ++z) {
    writer.write(Format(keys.stringPlay, z));
    writer.write(Format(keys.refScoreNum, z));
  }
  writer.nextLine();
}

// The column rows, the bulk of a long score, made from their fields' bytes prepared once:
// each field quoted, a comma before all but the first. Note names by number are looked up
// once.
class ColumnRowWriter {
 public:
  ColumnRowWriter(const LkScoreFileKeys& keys, const LkPitchTable& pitches)
      : pitches_(pitches),
        dot_(Quoted(keys.dot)),
        rest_(Quoted(keys.rest)),
        blank_(Quoted(keys.blank)),
        play_(Quoted(keys.play)) {
    for (int32_t n = 0; n < 128; ++n) {
      names_[n] = Quoted(pitches.noteNumberToName(static_cast<uint8_t>(n)));
    }
  }

  // The column's row, ended by CR LF.
  void append(std::string& bytes, const LkScoreColumn& column) const {
    bytes += "\"\"";
    for (const LkNote& note : column.notes) {
      bytes +=
          note.pitch < 128 ? names_[note.pitch] : Quoted(pitches_.noteNumberToName(note.pitch));
      AppendNumber(bytes, note.length);
      bytes += note.dots != 0 ? dot_ : empty_;
      bytes += note.state == kNoteRest ? rest_ : note.state == kNoteBlank ? blank_ : empty_;
    }
    for (size_t z = 0; z < static_cast<size_t>(kCells); ++z) {
      const bool muted = z < column.cells.size() ? column.cells[z].muted : true;
      const int32_t ref = z < column.cells.size() ? column.cells[z].refScoreNum : 0;
      bytes += muted ? empty_ : play_;
      if (ref == 0) {
        bytes += ",\"0\"";
      } else {
        AppendNumber(bytes, ref);
      }
    }
    bytes += "\r\n";
  }

 private:
  static std::string Quoted(const String& value) { return ",\"" + ToUTF8(value) + "\""; }

  const LkPitchTable& pitches_;
  std::string names_[128];
  const std::string empty_ = ",\"\"";
  const std::string dot_;
  const std::string rest_;
  const std::string blank_;
  const std::string play_;
};

// What the rows of one read share: the score and settings they fill, and the header read so
// far with where it puts the fields of a column row.
class ScoreRowReader {
 public:
  ScoreRowReader(const LkScoreFileKeys& keys, LkScore& score, LkSettings& settings,
                 const LkPitchTable& pitches)
      : keys_(keys), score_(score), settings_(settings), pitches_(pitches) {
    findColumns();
  }

  // A settings row of an accepted data version: its values. From here on column rows are
  // read by the header's names (a file without one has its columns in fixed fields).
  void readSettings(const CSVRowReader& row) {
    current_ = true;
    const size_t fields = row.columns();
    for (size_t j = 0; j < fields; ++j) {
      const std::u16string_view key = row.field(j);
      if (key == keys_.showSelectNoteMenu.view()) {
        settings_.showSelectNoteMenu = row.get<bool>(j + 1);
      } else if (key == keys_.colorModeIsWhite.view()) {
        settings_.setColorMode(row.get<bool>(j + 1));
      } else if (key == keys_.drawStaffNotation.view()) {
        settings_.drawStaffNotation = row.get<bool>(j + 1);
      } else if (key == keys_.drawTabScore.view()) {
        settings_.drawTabScore = row.get<bool>(j + 1);
      } else if (key == keys_.equivalentTabNote.view()) {
        settings_.equivalentTabNote = row.get<bool>(j + 1);
      } else if (key == keys_.hideMuteTabNote.view()) {
        settings_.hideMuteTabNote = row.get<bool>(j + 1);
      } else if (key == keys_.bpm.view()) {
        score_.setBpm(row.get<int32_t>(j + 1));
      } else if (key == keys_.measure.view()) {
        score_.setMeasure(row.get<int32_t>(j + 1), row.get<int32_t>(j + 2));
      } else if (key == keys_.stringNum.view()) {
        settings_.stringCount = std::clamp(row.get<int32_t>(j + 1), 1, LkSettings::kMaxStrings);
      } else if (key == keys_.stringPitch.view()) {
        for (size_t k = 0; k < settings_.tuning.size(); ++k) {
          settings_.tuning[k] = pitch(row.field(j + k + 1));
        }
      }
    }
  }

  // A header row: its names join those read before (a later duplicate wins).
  void readHeader(const CSVRowReader& row) {
    const size_t fields = row.columns();
    for (size_t j = 1; j < fields; ++j) header_.add(String(row.field(j)), j);
    findColumns();
  }

  // A row whose first field is empty: its column, if it has one. True when it made one.
  bool addColumn(const CSVRowReader& row) {
    if (!current_) {
      if (row.field(1).empty() || row.field(2).empty()) return false;
      score_.addColumn(pitch(row.field(1)), row.get<int32_t>(2), 0,
                       row.field(3).empty() ? kNoteSound : kNoteRest);
      return true;
    }
    const std::u16string_view pitchText = row.field(pitchColumn_);
    if (pitchText.empty() || row.field(lengthColumn_).empty()) return false;
    const int32_t dots = row.field(dotColumn_).empty() ? 0 : 1;
    const std::u16string_view mute = row.field(muteColumn_);
    const int32_t state = mute == keys_.blank.view()  ? kNoteBlank
                          : mute == keys_.rest.view() ? kNoteRest
                                                      : kNoteSound;
    score_.addColumn(pitch(pitchText), row.get<int32_t>(lengthColumn_), dots, state);
    const int32_t last = score_.columnCount() - 1;
    for (int32_t z = 0; z < kCells; ++z) {
      if (row.field(playColumns_[z]) == keys_.play.view()) score_.setStringMute(false, last, z);
    }
    return true;
  }

  // A settings row of this version was read.
  bool current() const { return current_; }

 private:
  uint8_t pitch(std::u16string_view name) const {
    return static_cast<uint8_t>(pitches_.noteNameToNumber(String(name)));
  }

  void findColumns() {
    pitchColumn_ = header_(keys_.scorePitch + u"0");
    lengthColumn_ = header_(keys_.scorePhoneticValue + u"0");
    dotColumn_ = header_(keys_.scoreDot + u"0");
    muteColumn_ = header_(keys_.scoreMute + u"0");
    for (int32_t z = 0; z < kCells; ++z) playColumns_[z] = header_(Format(keys_.stringPlay, z));
  }

  const LkScoreFileKeys& keys_;
  LkScore& score_;
  LkSettings& settings_;
  const LkPitchTable& pitches_;
  bool current_ = false;
  HeaderColumns header_;
  size_t pitchColumn_ = 0, lengthColumn_ = 0, dotColumn_ = 0, muteColumn_ = 0;
  size_t playColumns_[kCells] = {};
};

// Room for the columns of a file of `bytes` bytes, readied while the result lives: a column
// row of this writer takes 103 bytes or more; a file of shorter rows, or of more than a million
// columns, grows the list as it goes.
RecordBlockPreparation ReserveColumns(LkScore& score, int64_t bytes) {
  if (bytes <= 0) return RecordBlockPreparation(nullptr, 0);
  Array<LkScoreColumn>& columns = score.columns.edit();
  columns.reserve(static_cast<size_t>(std::min<int64_t>(bytes / 32 + 1, 1 << 20)));
  // A long score fills the room at once: in large pages that takes a few faults, not one a
  // few columns, the small pages in front of them that its rows will fill come at once, and
  // the large ones come on a thread of their own while the rows are read.
  const size_t filled = std::min(static_cast<size_t>(bytes / 103), columns.capacity());
  return RecordBlockPreparation(columns.data(), columns.capacity() * sizeof(LkScoreColumn),
                                filled * sizeof(LkScoreColumn));
}

}  // namespace

namespace {

// The document, made in memory a block at a time and written as each block fills: every field
// quoted, separated by commas, each row ended by CR LF, in UTF-8 after a byte-order mark. A
// block stays in the same memory, however long the score. False when a write fell short.
bool WriteDocument(IWriter& file, const LkScoreFileKeys& keys, const LkScore& score,
                   const LkSettings& settings, const LkPitchTable& pitches) {
  constexpr size_t kBlock = size_t{1} << 20;
  CsvText writer;
  writer.bytes.reserve(kBlock + 4096);
  bool written = true;
  const auto flush = [&file, &writer, &written] {
    const int64_t size = static_cast<int64_t>(writer.bytes.size());
    if (written && size > 0) written = file.write(writer.bytes.data(), size) == size;
    writer.bytes.clear();
  };
  writer.nextLine();
  WriteSettingsRow(writer, keys, score, settings, pitches);
  WriteHeaderRow(writer, keys, score);
  const ColumnRowWriter columns(keys, pitches);
  for (const LkScoreColumn& column : score.columns) {
    columns.append(writer.bytes, column);
    if (writer.bytes.size() >= kBlock) {
      flush();
      if (!written) break;
    }
  }
  flush();
  return written;
}

}  // namespace

bool LkScoreFile::writeScoreFile(const String& path, LkScore& score, const LkSettings& settings,
                                 const LkPitchTable& pitches) const {
  // The file is written beside its target and replaces it only once complete. A failure is
  // logged here, in the editor's words, and not by the writer as well.
  const auto document = [&](IWriter& file) {
    return WriteDocument(file, keys, score, settings, pitches);
  };
  if (!SaveToFile(path, document, false)) {
    Logger::Write(LogLevel::Fail,
                  String(u"楽譜ファイル \"") + path + u"\" を保存できませんでした。");
    return false;
  }
  score.setFilePath(path);
  return true;
}

LkScoreReadResult LkScoreFile::readScoreFile(const String& path, LkScore& score,
                                             LkSettings& settings,
                                             const LkPitchTable& pitches) const {
  // The settings (DataVer) and header (Type) rows hold for the whole file, wherever they
  // stand. The rows are read as a stream and each column is made as its row comes, which
  // holds while no settings or header row follows a column row; the file this writer makes
  // has both first. A file where one follows is read a second time for its columns, now
  // that the whole header is known.
  score.clear();
  CSVRowReader rows(path);
  if (!rows.isOpened()) {
    score.addColumn(60, 4, 0, kNoteSound);
    score.setFilePath(path);
    return LkScoreReadResult::kUnreadable;
  }
  const RecordBlockPreparation room = ReserveColumns(score, rows.size());
  ScoreRowReader reader(keys, score, settings, pitches);
  bool anyColumn = false;
  bool columnRowSeen = false;
  bool readAgain = false;
  while (rows.next()) {
    const std::u16string_view first = rows.field(0);
    if (first == keys.dataVer.view()) {
      if (rows.get<int32_t>(1) > keys.dataVersion) {
        score.clear();
        score.addColumn(72, 4, 0, kNoteSound);
        score.resetFileName();
        return LkScoreReadResult::kRejected;
      }
      readAgain = readAgain || columnRowSeen;
      reader.readSettings(rows);
    } else if (first == keys.type.view()) {
      readAgain = readAgain || columnRowSeen;
      reader.readHeader(rows);
    } else if (first.empty()) {
      columnRowSeen = true;
      if (!readAgain && reader.addColumn(rows)) anyColumn = true;
    }
  }
  if (readAgain) {
    // The columns made so far may have been read with the wrong header: they go, and the
    // score is as cleared before they came.
    score.clear();
    anyColumn = false;
    CSVRowReader again(path);
    while (again.next()) {
      if (again.field(0).empty() && reader.addColumn(again)) anyColumn = true;
    }
  }

  if (score.columns.empty()) score.addColumn(60, 4, 0, kNoteSound);
  if (reader.current() || anyColumn) {
    score.setFilePath(path);
    return LkScoreReadResult::kScore;
  }
  score.resetFileName();
  return LkScoreReadResult::kNoScore;
}

}  // namespace qil
