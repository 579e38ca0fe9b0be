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
#include "os/fs/File.hpp"
#include "os/memory/LargePages.hpp"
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

}  // namespace

bool LkScoreFile::writeScoreFile(const String& path, LkScore& score, const LkSettings& settings,
                                 const LkPitchTable& pitches) const {
  // The file is written beside its target and replaces it only once complete.
  os::FileReplacement replacement;
  bool written = false;
  BinaryWriter file;
  if (replacement.begin(NarrowPath(path)) &&
      file.open(FromUTF8(replacement.temporaryPath()), OpenMode::Truncate)) {
    // The document is made in memory a block at a time and written as each block fills:
    // every field quoted, separated by commas, each row ended by CR LF, in UTF-8 after a
    // byte-order mark. A block stays in the same memory, however long the score.
    constexpr size_t kBlock = size_t{1} << 20;
    CsvText writer;
    writer.bytes.reserve(kBlock + 4096);
    written = true;
    const auto flush = [&file, &writer, &written] {
      const int64_t size = static_cast<int64_t>(writer.bytes.size());
      if (written && size > 0) written = file.write(writer.bytes.data(), size) == size;
      writer.bytes.clear();
    };
    writer.nextLine();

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

    // The column rows, the bulk of a long score, are made from their fields' bytes prepared
    // once: each field quoted, a comma before all but the first. Note names by number are
    // looked up once.
    std::string names[128];
    for (int32_t n = 0; n < 128; ++n) {
      names[n] = ",\"" + ToUTF8(pitches.noteNumberToName(static_cast<uint8_t>(n))) + "\"";
    }
    const auto quoted = [](const String& value) { return ",\"" + ToUTF8(value) + "\""; };
    const std::string empty = ",\"\"";
    const std::string dot = quoted(keys.dot);
    const std::string rest = quoted(keys.rest);
    const std::string blank = quoted(keys.blank);
    const std::string play = quoted(keys.play);
    std::string& bytes = writer.bytes;
    const auto number = [&bytes](int32_t value) {
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
      bytes += ",\"";
      bytes.append(digits, end);
      bytes += '"';
    };
    for (const LkScoreColumn& column : score.columns) {
      bytes += "\"\"";
      for (const LkNote& note : column.notes) {
        bytes +=
            note.pitch < 128 ? names[note.pitch] : quoted(pitches.noteNumberToName(note.pitch));
        number(note.length);
        bytes += note.dots != 0 ? dot : empty;
        bytes += note.state == kNoteRest ? rest : note.state == kNoteBlank ? blank : empty;
      }
      for (size_t z = 0; z < static_cast<size_t>(kCells); ++z) {
        const bool muted = z < column.cells.size() ? column.cells[z].muted : true;
        const int32_t ref = z < column.cells.size() ? column.cells[z].refScoreNum : 0;
        bytes += muted ? empty : play;
        if (ref == 0) {
          bytes += ",\"0\"";
        } else {
          number(ref);
        }
      }
      bytes += "\r\n";
      if (bytes.size() >= kBlock) {
        flush();
        if (!written) break;
      }
    }
    writer.atLineStart = true;
    flush();
    written = file.close() && written;
  }
  if (!written || !replacement.commit()) {
    replacement.discard();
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
  // About 100 bytes a column in the files this writer makes; a file of shorter rows, or of
  // more than a million columns, grows the list as it goes.
  if (rows.size() > 0) {
    score.columns.reserve(static_cast<size_t>(std::min<int64_t>(rows.size() / 32 + 1, 1 << 20)));
    // A long score fills the room at once: in large pages that takes a few faults, not one a
    // few columns.
    os::AdviseLargePages(score.columns.data(), score.columns.capacity() * sizeof(LkScoreColumn));
  }
  const auto pitch = [&pitches](std::u16string_view name) {
    return static_cast<uint8_t>(pitches.noteNameToNumber(String(name)));
  };

  bool current = false;
  HeaderColumns header;
  // Where the fields of a column row are, from the header read so far.
  size_t pitchColumn = 0, lengthColumn = 0, dotColumn = 0, muteColumn = 0;
  size_t playColumns[kCells] = {};
  const auto findColumns = [&] {
    pitchColumn = header(keys.scorePitch + u"0");
    lengthColumn = header(keys.scorePhoneticValue + u"0");
    dotColumn = header(keys.scoreDot + u"0");
    muteColumn = header(keys.scoreMute + u"0");
    for (int32_t z = 0; z < kCells; ++z) playColumns[z] = header(Format(keys.stringPlay, z));
  };
  findColumns();
  // A row whose first field is empty: its column, if it has one. True when it made one.
  const auto addColumnRow = [&](const CSVRowReader& row) {
    if (!current) {
      if (row.field(1).empty() || row.field(2).empty()) return false;
      score.addColumn(pitch(row.field(1)), row.get<int32_t>(2), 0,
                      row.field(3).empty() ? kNoteSound : kNoteRest);
      return true;
    }
    const std::u16string_view pitchText = row.field(pitchColumn);
    if (pitchText.empty() || row.field(lengthColumn).empty()) return false;
    const int32_t dots = row.field(dotColumn).empty() ? 0 : 1;
    const std::u16string_view mute = row.field(muteColumn);
    const int32_t state = mute == keys.blank.view()  ? kNoteBlank
                          : mute == keys.rest.view() ? kNoteRest
                                                     : kNoteSound;
    score.addColumn(pitch(pitchText), row.get<int32_t>(lengthColumn), dots, state);
    const int32_t last = score.columnCount() - 1;
    for (int32_t z = 0; z < kCells; ++z) {
      if (row.field(playColumns[z]) == keys.play.view()) score.setStringMute(false, last, z);
    }
    return true;
  };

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
      current = true;
      readAgain = readAgain || columnRowSeen;
      const size_t fields = rows.columns();
      for (size_t j = 0; j < fields; ++j) {
        const std::u16string_view key = rows.field(j);
        if (key == keys.showSelectNoteMenu.view()) {
          settings.showSelectNoteMenu = rows.get<bool>(j + 1);
        } else if (key == keys.colorModeIsWhite.view()) {
          settings.setColorMode(rows.get<bool>(j + 1));
        } else if (key == keys.drawStaffNotation.view()) {
          settings.drawStaffNotation = rows.get<bool>(j + 1);
        } else if (key == keys.drawTabScore.view()) {
          settings.drawTabScore = rows.get<bool>(j + 1);
        } else if (key == keys.equivalentTabNote.view()) {
          settings.equivalentTabNote = rows.get<bool>(j + 1);
        } else if (key == keys.hideMuteTabNote.view()) {
          settings.hideMuteTabNote = rows.get<bool>(j + 1);
        } else if (key == keys.bpm.view()) {
          score.setBpm(rows.get<int32_t>(j + 1));
        } else if (key == keys.measure.view()) {
          score.setMeasure(rows.get<int32_t>(j + 1), rows.get<int32_t>(j + 2));
        } else if (key == keys.stringNum.view()) {
          settings.stringCount = std::clamp(rows.get<int32_t>(j + 1), 1, LkSettings::kMaxStrings);
        } else if (key == keys.stringPitch.view()) {
          for (size_t k = 0; k < settings.tuning.size(); ++k) {
            settings.tuning[k] = pitch(rows.field(j + k + 1));
          }
        }
      }
    } else if (first == keys.type.view()) {
      readAgain = readAgain || columnRowSeen;
      const size_t fields = rows.columns();
      for (size_t j = 1; j < fields; ++j) header.add(String(rows.field(j)), j);
      findColumns();
    } else if (first.empty()) {
      columnRowSeen = true;
      if (!readAgain && addColumnRow(rows)) anyColumn = true;
    }
  }
  if (readAgain) {
    // The columns made so far may have been read with the wrong header: they go, and the
    // score is as cleared before they came.
    score.clear();
    anyColumn = false;
    CSVRowReader again(path);
    while (again.next()) {
      if (again.field(0).empty() && addColumnRow(again)) anyColumn = true;
    }
  }

  if (score.columns.empty()) score.addColumn(60, 4, 0, kNoteSound);
  if (current || anyColumn) {
    score.setFilePath(path);
    return LkScoreReadResult::kScore;
  }
  score.resetFileName();
  return LkScoreReadResult::kNoScore;
}

}  // namespace qil
