// Writing and reading score files.
#include "model/LkScoreFile.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <map>
#include <string>

#include "base/Logger.hpp"
#include "io/BinaryWriter.hpp"
#include "io/CSVReader.hpp"
#include "os/fs/File.hpp"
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
  if (replacement.begin(NarrowPath(path))) {
    // The whole document is made in memory and written at once: every field quoted,
    // separated by commas, each row ended by CR LF, in UTF-8 after a byte-order mark.
    CsvText writer;
    // About 100 bytes a column.
    writer.bytes.reserve(512 + score.columns.size() * 112);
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

    // Note names by number, looked up once.
    String names[128];
    for (int32_t n = 0; n < 128; ++n) names[n] = pitches.noteNumberToName(static_cast<uint8_t>(n));
    const String none;
    for (const LkScoreColumn& column : score.columns) {
      writer.write(none);
      for (const LkNote& note : column.notes) {
        writer.write(note.pitch < 128 ? names[note.pitch] : pitches.noteNumberToName(note.pitch));
        writer.write(note.length);
        writer.write(note.dots != 0 ? keys.dot : none);
        writer.write(note.state == kNoteRest    ? keys.rest
                     : note.state == kNoteBlank ? keys.blank
                                                : none);
      }
      for (size_t z = 0; z < static_cast<size_t>(kCells); ++z) {
        const bool muted = z < column.cells.size() ? column.cells[z].muted : true;
        const int32_t ref = z < column.cells.size() ? column.cells[z].refScoreNum : 0;
        writer.write(muted ? none : keys.play);
        writer.write(ref);
      }
      writer.nextLine();
    }
    BinaryWriter file;
    if (file.open(FromUTF8(replacement.temporaryPath()), OpenMode::Truncate)) {
      const int64_t size = static_cast<int64_t>(writer.bytes.size());
      written = file.write(writer.bytes.data(), size) == size;
      written = file.close() && written;
    }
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
  score.clear();
  const CSVReader reader(path);
  const size_t rows = reader.rows();
  const auto text = [&reader](size_t row, size_t column) {
    return reader.get<String>(row, column);
  };
  const auto number = [&reader](size_t row, size_t column) {
    return reader.get<int32_t>(row, column);
  };
  const auto flag = [&reader](size_t row, size_t column) { return reader.get<bool>(row, column); };

  bool current = false;
  HeaderColumns header;
  for (size_t row = 0; row < rows; ++row) {
    const String first = text(row, 0);
    if (first == keys.dataVer) {
      if (number(row, 1) > keys.dataVersion) {
        score.addColumn(72, 4, 0, kNoteSound);
        score.resetFileName();
        return LkScoreReadResult::kRejected;
      }
      current = true;
      const size_t fields = reader.columns(row);
      for (size_t j = 0; j < fields; ++j) {
        const String key = text(row, j);
        if (key == keys.showSelectNoteMenu) {
          settings.showSelectNoteMenu = flag(row, j + 1);
        } else if (key == keys.colorModeIsWhite) {
          settings.setColorMode(flag(row, j + 1));
        } else if (key == keys.drawStaffNotation) {
          settings.drawStaffNotation = flag(row, j + 1);
        } else if (key == keys.drawTabScore) {
          settings.drawTabScore = flag(row, j + 1);
        } else if (key == keys.equivalentTabNote) {
          settings.equivalentTabNote = flag(row, j + 1);
        } else if (key == keys.hideMuteTabNote) {
          settings.hideMuteTabNote = flag(row, j + 1);
        } else if (key == keys.bpm) {
          score.setBpm(number(row, j + 1));
        } else if (key == keys.measure) {
          score.setMeasure(number(row, j + 1), number(row, j + 2));
        } else if (key == keys.stringNum) {
          settings.stringCount = std::clamp(number(row, j + 1), 1, LkSettings::kMaxStrings);
        } else if (key == keys.stringPitch) {
          for (size_t k = 0; k < settings.tuning.size(); ++k) {
            settings.tuning[k] =
                static_cast<uint8_t>(pitches.noteNameToNumber(text(row, j + k + 1)));
          }
        }
      }
    } else if (first == keys.type) {
      const size_t fields = reader.columns(row);
      for (size_t j = 1; j < fields; ++j) header.add(text(row, j), j);
    }
  }

  bool anyColumn = false;
  score.columns.reserve(rows);
  if (current) {
    const size_t pitchColumn = header(keys.scorePitch + u"0");
    const size_t lengthColumn = header(keys.scorePhoneticValue + u"0");
    const size_t dotColumn = header(keys.scoreDot + u"0");
    const size_t muteColumn = header(keys.scoreMute + u"0");
    size_t playColumns[kCells];
    for (int32_t z = 0; z < kCells; ++z) {
      playColumns[z] = header(Format(keys.stringPlay, z));
    }
    for (size_t row = 0; row < rows; ++row) {
      if (!text(row, 0).empty()) continue;
      const String pitchText = text(row, pitchColumn);
      if (pitchText.empty() || text(row, lengthColumn).empty()) continue;
      const uint8_t pitch = static_cast<uint8_t>(pitches.noteNameToNumber(pitchText));
      const int32_t dots = text(row, dotColumn).empty() ? 0 : 1;
      const String mute = text(row, muteColumn);
      const int32_t state = mute == keys.blank  ? kNoteBlank
                            : mute == keys.rest ? kNoteRest
                                                : kNoteSound;
      score.addColumn(pitch, number(row, lengthColumn), dots, state);
      anyColumn = true;
      const int32_t last = score.columnCount() - 1;
      for (int32_t z = 0; z < kCells; ++z) {
        if (text(row, playColumns[z]) == keys.play) score.setStringMute(false, last, z);
      }
    }
  } else {
    for (size_t row = 0; row < rows; ++row) {
      if (!text(row, 0).empty() || text(row, 1).empty() || text(row, 2).empty()) continue;
      const uint8_t pitch = static_cast<uint8_t>(pitches.noteNameToNumber(text(row, 1)));
      score.addColumn(pitch, number(row, 2), 0, text(row, 3).empty() ? kNoteSound : kNoteRest);
      anyColumn = true;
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
