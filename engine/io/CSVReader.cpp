// CSVReader: the escaped-list field syntax (escape "\\", separator ",", quote '"') on UTF-16
// lines, written out so that a bad escape keeps its characters instead of failing the line.
#include "io/CSVReader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "io/FileMonitor.hpp"
#include "io/TextReader.hpp"
#include "text/Format.hpp"
#include "text/IntegerParse.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>  // _mm_cmpeq_epi8, _mm_movemask_epi8, _mm_unpacklo_epi8
#endif

namespace qil {

namespace {

// Splits one line, handing each field's units to `sink.add` and each field break to
// `sink.next`. The sink may write the fields over the line itself: by the time a unit is
// added, every unit up to its place in the line has been read. `Unit` is char16_t, or char
// for a line of ASCII bytes, each of which is its own unit.
template <class Unit, class Sink>
void Split(const Unit* line, size_t n, Sink& sink) {
  const auto unitOf = [](Unit unit) {
    return static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
  };
  bool quoted = false;
  for (size_t i = 0; i < n; ++i) {
    const char16_t unit = unitOf(line[i]);
    switch (unit) {
      case u'"':
        quoted = !quoted;
        break;
      case u',':
        if (!quoted) {
          sink.next();
          break;
        }
        sink.add(unit);
        break;
      case u'\\':
        if (i + 1 < n) {
          const char16_t next = unitOf(line[i + 1]);
          if (next == u'\\' || next == u',' || next == u'"') {
            sink.add(next);
            ++i;
            break;
          }
          if (next == u'n') {
            sink.add(u'\n');
            ++i;
            break;
          }
        }
        sink.add(unit);  // not an escape: kept as it stands
        break;
      default:
        sink.add(unit);
        break;
    }
  }
}

// A field as a number: ParseOpt's reading (C notation with automatic radix, trailing text
// ignored), on the units in place.
Optional<int32_t> NumberField(std::u16string_view text) {
  // Most fields are short decimals without a leading zero, whose value is plain.
  if (!text.empty() && text.size() <= 9 && text[0] >= u'1' && text[0] <= u'9') {
    int32_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
      value = value * 10 + (text[i] - u'0');
    if (i == text.size()) return value;
  }
  const detail::ParsedInt parsed = detail::ParseInt32(text.data(), text.size(), 0);
  if (parsed.consumed == 0) return {};
  return parsed.value;
}

// Splits the line that ends `units`, from `base` on, into fields written over it, appending
// each field's end to `fieldEnds`: a field never holds more units than the text it came from.
void SplitInPlace(std::u16string& units, size_t base, Array<uint32_t>& fieldEnds) {
  struct Sink {
    char16_t* units;
    size_t end;
    Array<uint32_t>& fieldEnds;
    void add(char16_t unit) { units[end++] = unit; }
    void next() { fieldEnds.push_back(static_cast<uint32_t>(end)); }
  } sink{units.data(), base, fieldEnds};
  Split(units.data() + base, units.size() - base, sink);
  sink.next();
  units.resize(sink.end);
}

#if defined(__SSE2__)
// The quotes, commas and backslashes of 64 bytes, bit k for byte k.
struct ChunkMarks {
  uint64_t quotes = 0, commas = 0, backslashes = 0;
};

ChunkMarks MarksOf(const char* chunk) {
  const __m128i quote = _mm_set1_epi8('"'), comma = _mm_set1_epi8(','),
                backslash = _mm_set1_epi8('\\');
  ChunkMarks marks;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * k));
    const auto bits = [&v](__m128i c) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))));
    };
    marks.quotes |= bits(quote) << (16 * k);
    marks.commas |= bits(comma) << (16 * k);
    marks.backslashes |= bits(backslash) << (16 * k);
  }
  return marks;
}

// Bit k set when an odd number of the bits 0..k of `x` are.
uint64_t PrefixParity(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Whether none of the bits [from, to) of the bitmap `words` is set.
bool NoneIn(const uint64_t* words, size_t from, size_t to) {
  for (size_t at = from; at < to;) {
    const size_t word = at / 64, shift = at % 64;
    const size_t count = std::min<size_t>(to - at, 64 - shift);
    const uint64_t mask = count == 64 ? ~uint64_t{0} : ((uint64_t{1} << count) - 1) << shift;
    if ((words[word] & mask) != 0) return false;
    at += count;
  }
  return true;
}

// Splits a line without backslashes as Split does, a field at a time: a field's units are its
// bytes without its quotes, and a comma separates where the quotes before it are even. The
// line is read from `pad`, which holds it followed by zero bytes up to a whole number of 64
// bytes and 64 more; `out` has room for the line's units and 16 more; `marks` is scratch.
// False, with nothing written, when the line holds a backslash.
bool SplitPlainAscii(const char* pad, size_t n, Array<uint64_t>& marks, char16_t* out,
                     uint32_t* ends, size_t& fields) {
  // The quotes of the whole line first, as a field's check looks at its inside; then the
  // separators, chunk by chunk.
  const size_t chunks = (n + 63) / 64;
  if (marks.size() < 2 * chunks) marks.resize(2 * chunks);
  uint64_t* const quotes = marks.data();
  uint64_t* const commas = marks.data() + chunks;
  for (size_t c = 0; c < chunks; ++c) {
    const ChunkMarks chunk = MarksOf(pad + 64 * c);
    if (chunk.backslashes != 0) return false;
    quotes[c] = chunk.quotes;
    commas[c] = chunk.commas;
  }
  uint32_t end = 0;
  size_t count = 0;
  size_t start = 0;
  const __m128i zero = _mm_setzero_si128();
  uint64_t quoted = 0;  // all ones while a quote is open after the chunk before
  for (size_t c = 0; c <= chunks; ++c) {
    uint64_t separators = 0;
    if (c < chunks) {
      const uint64_t inside = PrefixParity(quotes[c]) ^ quoted;
      quoted = (inside >> 63) != 0 ? ~uint64_t{0} : 0;
      separators = commas[c] & ~inside;
    }
    // Each separator of the chunk ends a field, and the line's end ends the last.
    while (separators != 0 || c == chunks) {
      const size_t stop =
          c == chunks ? n : 64 * c + static_cast<size_t>(__builtin_ctzll(separators));
      const size_t inner = start + 1, length = stop - start;
      // "..." with at most sixteen bytes and no quote between: those bytes, widened in one step.
      if (length >= 2 && length <= 18 && pad[start] == '"' && pad[stop - 1] == '"' &&
          (length == 2 ||
           ((inner / 64 == (stop - 2) / 64)
                ? (quotes[inner / 64] >> (inner % 64) & ((uint64_t{1} << (length - 2)) - 1)) == 0
                : NoneIn(quotes, inner, stop - 1)))) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pad + inner));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + end), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + end + 8), _mm_unpackhi_epi8(v, zero));
        end += static_cast<uint32_t>(length - 2);
      } else {
        for (size_t k = start; k < stop; ++k) {
          out[end] = static_cast<unsigned char>(pad[k]);
          end += pad[k] != '"';
        }
      }
      ends[count++] = end;
      start = stop + 1;
      if (c == chunks) break;
      separators &= separators - 1;
    }
  }
  fields = count;
  return true;
}
#endif

// Splits a line of ASCII bytes as Split does, into the units of `units` from its start on
// and the field ends of `fieldEnds` from its start on, both grown to room for the line and
// never shrunk (what lies beyond the line's fields is left over); `pad` and `marks` are
// scratch. Returns the field count.
size_t SplitAscii(std::string_view line, std::u16string& units, Array<uint32_t>& fieldEnds,
                  std::string& pad, Array<uint64_t>& marks) {
  const size_t n = line.size();
  if (units.size() < n + 16) units.resize(n + 16);
  if (fieldEnds.size() < n + 1) fieldEnds.resize(n + 1);
#if defined(__SSE2__)
  const size_t padded = (n + 63) / 64 * 64 + 64;
  if (pad.size() < padded) pad.resize(padded);
  std::memcpy(pad.data(), line.data(), n);
  std::memset(pad.data() + n, 0, padded - n);
  size_t fields = 0;
  if (SplitPlainAscii(pad.data(), n, marks, units.data(), fieldEnds.data(), fields)) {
    return fields;
  }
#else
  (void)pad;
  (void)marks;
#endif
  struct Sink {
    char16_t* units;
    uint32_t* ends;
    uint32_t end = 0;
    size_t count = 0;
    void add(char16_t unit) { units[end++] = unit; }
    void next() { ends[count++] = end; }
  } sink{units.data(), fieldEnds.data()};
  Split(line.data(), n, sink);
  sink.next();
  return sink.count;
}

}  // namespace

// The fields of all rows are kept end to end in one buffer, each known by where it ends, so
// a file of a million fields costs a few allocations rather than one or more per field.
struct CSVReader::CCSVReader {
  std::u16string units;
  // Field k's units are units[k == 0 ? 0 : fieldEnds[k - 1] .. fieldEnds[k]).
  Array<uint32_t> fieldEnds;
  // Row r's fields are fieldEnds[rowStarts[r]] .. fieldEnds[rowStarts[r + 1] - 1].
  Array<size_t> rowStarts{0};
  String path;
  FileMonitor monitor;
  bool opened = false;

  void close() {
    if (!opened) return;
    clearRows();
    path.clear();
    monitor.close();
    opened = false;
  }

  void clearRows() {
    units.clear();
    fieldEnds.clear();
    rowStarts.assign(1, 0);
  }

  size_t rowCount() const { return rowStarts.size() - 1; }

  size_t columnCount(size_t row) const {
    return row < rowCount() ? rowStarts[row + 1] - rowStarts[row] : 0;
  }

  // False for a cell outside the rows.
  bool field(size_t row, size_t column, std::u16string_view& text) const {
    if (column >= columnCount(row)) return false;
    const size_t k = rowStarts[row] + column;
    const size_t begin = k == 0 ? 0 : fieldEnds[k - 1];
    text = std::u16string_view(units).substr(begin, fieldEnds[k] - begin);
    return true;
  }

  // Makes a row of the line that ends the unit buffer, from `base` on. A table holds up to
  // 4 G units of text; a line beyond that is dropped.
  void addLastLine(size_t base) {
    if (units.size() > UINT32_MAX) {
      units.resize(base);
      return;
    }
    SplitInPlace(units, base, fieldEnds);
    rowStarts.push_back(fieldEnds.size());
  }
};

CSVReader::CSVReader() : impl_(std::make_shared<CCSVReader>()) {}

CSVReader::CSVReader(const String& path) : CSVReader() {
  open(path);
}

Array<String> CSVReader::SplitLine(const String& line) {
  struct Sink {
    Array<String> fields = Array<String>(1);
    void add(char16_t unit) { fields.back() += unit; }
    void next() { fields.emplace_back(); }
  } sink;
  Split(line.data(), line.length(), sink);
  return std::move(sink.fields);
}

bool CSVReader::open(const String& path) {
  impl_->close();
  TextReader reader(path);
  if (!reader.isOpened()) {
    return false;
  }
  impl_->path = path;
  impl_->opened = true;
  impl_->monitor.open(path);
  impl_->clearRows();
  // A unit per byte at most, and at most a field per byte and line: room reserved for the
  // largest case is only address space until it is used.
  const int64_t size = reader.size();
  if (size > 0 && size < (int64_t{1} << 32)) {
    impl_->units.reserve(static_cast<size_t>(size));
    impl_->fieldEnds.reserve(static_cast<size_t>(size) + 1);
  }
  // Each line is decoded straight onto the end of the table's units and split there.
  std::u16string& units = impl_->units;
  for (size_t base = units.size(); reader.appendLine(units); base = units.size()) {
    if (units.size() > base) impl_->addLastLine(base);
  }
  return true;
}

void CSVReader::close() {
  impl_->close();
}

bool CSVReader::isOpened() const {
  return impl_->opened;
}

size_t CSVReader::rows() const {
  return impl_->rowCount();
}

size_t CSVReader::columns(size_t row) const {
  return impl_->columnCount(row);
}

std::u16string_view CSVReader::field(size_t row, size_t column) const {
  std::u16string_view text;
  impl_->field(row, column, text);
  return text;
}

Optional<String> CSVReader::lookup(size_t row, size_t column) const {
  std::u16string_view text;
  if (impl_->field(row, column, text)) return String(text);
  return {};
}

template <>
Optional<String> CSVReader::getOpt<String>(size_t row, size_t column) const {
  return lookup(row, column);
}

template <>
Optional<int32_t> CSVReader::getOpt<int32_t>(size_t row, size_t column) const {
  std::u16string_view text;
  return impl_->field(row, column, text) ? NumberField(text) : Optional<int32_t>();
}

template <>
Optional<bool> CSVReader::getOpt<bool>(size_t row, size_t column) const {
  std::u16string_view text;
  return impl_->field(row, column, text) ? ParseOpt<bool>(String(text)) : Optional<bool>();
}

CSVRowReader::CSVRowReader(const String& path) : reader_(path) {}

bool CSVRowReader::isOpened() const {
  return reader_.isOpened();
}

int64_t CSVRowReader::size() const {
  return reader_.size();
}

bool CSVRowReader::next() {
  fields_ = 0;
  for (;;) {
    // Most lines of the files read this way are ASCII: split from the read buffer at once.
    std::string_view ascii;
    if (reader_.nextAsciiLine(ascii)) {
      if (ascii.empty()) continue;
      fields_ = SplitAscii(ascii, units_, fieldEnds_, pad_, marks_);
      return true;
    }
    units_.clear();
    fieldEnds_.clear();
    if (!reader_.appendLine(units_)) return false;
    if (units_.empty()) continue;
    // A row of more than 4 G units is dropped, as a table drops it.
    if (units_.size() > UINT32_MAX) continue;
    SplitInPlace(units_, 0, fieldEnds_);
    fields_ = fieldEnds_.size();
    return true;
  }
}

size_t CSVRowReader::columns() const {
  return fields_;
}

template <>
Optional<String> CSVRowReader::getOpt<String>(size_t column) const {
  if (column >= fields_) return {};
  return String(field(column));
}

template <>
Optional<int32_t> CSVRowReader::getOpt<int32_t>(size_t column) const {
  if (column >= fields_) return {};
  return NumberField(field(column));
}

template <>
Optional<bool> CSVRowReader::getOpt<bool>(size_t column) const {
  if (column >= fields_) return {};
  return ParseOpt<bool>(String(field(column)));
}

}  // namespace qil
