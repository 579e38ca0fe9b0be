// libFuzzer entry for one of the readers of outside files, picked at build time by
// QIL_FUZZ_<NAME>: TEXT (the line reader), CSV (the table and the row reader, which must
// agree), INI, or SCORE (the editor's score file: read, written and read again, which must
// give the same score). The input goes through a file, as the readers only read files.
// Crashes, sanitizer reports, reads that do not end where the data ends, readers that
// disagree and scores that change on the way end the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/CSVReader.hpp"
#include "io/INIReader.hpp"
#include "io/TextReader.hpp"
#include "support/TempDirectory.hpp"
#include "text/String.hpp"
#if defined(QIL_FUZZ_SCORE)
#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkScoreFile.hpp"
#include "model/LkSettings.hpp"
#endif

namespace {

// A file of the scratch folder of this process: in $TMPDIR (else /tmp), removed with its files
// as the fuzzer ends through exit.
std::string ScratchFile(const char* name) {
  static const qil::test::TempDirectory folder("qil-fuzz-io");
  if (folder.path().empty()) std::abort();
  return folder.file(name);
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

#if defined(QIL_FUZZ_SCORE)
bool SameScore(const qil::LkScore& a, const qil::LkScore& b) {
  if (a.bpm != b.bpm || a.measureNumerator != b.measureNumerator ||
      a.measureDenominator != b.measureDenominator || a.columns.size() != b.columns.size()) {
    return false;
  }
  for (size_t i = 0; i < a.columns.size(); ++i) {
    const qil::LkScoreColumn& x = a.columns[i];
    const qil::LkScoreColumn& y = b.columns[i];
    if (x.length != y.length || x.dots != y.dots || x.notes.size() != y.notes.size() ||
        x.cells.size() != y.cells.size()) {
      return false;
    }
    for (size_t n = 0; n < x.notes.size(); ++n) {
      const qil::LkNote& p = x.notes[n];
      const qil::LkNote& q = y.notes[n];
      if (p.pitch != q.pitch || p.length != q.length || p.state != q.state || p.dots != q.dots) {
        return false;
      }
    }
    for (size_t c = 0; c < x.cells.size(); ++c) {
      if (x.cells[c].muted != y.cells[c].muted) return false;
    }
  }
  return true;
}

bool SameSettings(const qil::LkSettings& a, const qil::LkSettings& b) {
  return a.showSelectNoteMenu == b.showSelectNoteMenu && a.colorMode == b.colorMode &&
         a.drawStaffNotation == b.drawStaffNotation && a.drawTabScore == b.drawTabScore &&
         a.equivalentTabNote == b.equivalentTabNote && a.hideMuteTabNote == b.hideMuteTabNote &&
         a.stringCount == b.stringCount && a.tuning == b.tuning;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = ScratchFile("input");
  Put(input, data, size);
  const qil::String path = qil::FromUTF8(input);
#if defined(QIL_FUZZ_TEXT)
  qil::TextReader reader(path);
  if (!reader.isOpened()) std::abort();
  // Every line takes at least one byte, except a last one.
  size_t lines = 0;
  qil::String line;
  while (reader.readLine(line)) {
    if (++lines > size + 1) std::abort();
  }
#elif defined(QIL_FUZZ_CSV)
  const qil::CSVReader reader(path);
  if (!reader.isOpened() || reader.rows() > size) std::abort();
  for (size_t row = 0; row < reader.rows(); ++row) {
    for (size_t column = 0; column <= reader.columns(row); ++column) {
      (void)reader.get<int32_t>(row, column);
      (void)reader.get<bool>(row, column);
      if (column < reader.columns(row) && !reader.lookup(row, column).hasValue()) std::abort();
    }
  }
  // The row reader, which splits most lines its own way, gives the table's rows.
  qil::CSVRowReader rows(path);
  for (size_t row = 0; row < reader.rows(); ++row) {
    if (!rows.next() || rows.columns() != reader.columns(row)) std::abort();
    for (size_t column = 0; column < rows.columns(); ++column) {
      if (rows.field(column) != reader.field(row, column)) std::abort();
    }
  }
  if (rows.next()) std::abort();
#elif defined(QIL_FUZZ_INI)
  const qil::INIReader reader(path);
  (void)reader.getOr(u"Score.BPM", int32_t{0});
  (void)reader.getOpt<uint32_t>(u"TabString.Num");
  (void)reader.getOr(u"Menu.DrawTabScore", false);
#elif defined(QIL_FUZZ_SCORE)
  const qil::LkScoreFile file;
  const qil::LkPitchTable pitches;
  qil::LkScore first;
  qil::LkSettings firstSettings;
  if (file.readScoreFile(path, first, firstSettings, pitches) != qil::LkScoreReadResult::kScore) {
    return 0;
  }
  const qil::String again = qil::FromUTF8(ScratchFile("again"));
  if (!file.writeScoreFile(again, first, firstSettings, pitches)) std::abort();
  qil::LkScore second;
  qil::LkSettings secondSettings;
  if (file.readScoreFile(again, second, secondSettings, pitches) !=
          qil::LkScoreReadResult::kScore ||
      !SameScore(first, second) || !SameSettings(firstSettings, secondSettings)) {
    std::abort();
  }
#else
#error "pick a reader with QIL_FUZZ_TEXT, QIL_FUZZ_CSV, QIL_FUZZ_INI or QIL_FUZZ_SCORE"
#endif
  return 0;
}
