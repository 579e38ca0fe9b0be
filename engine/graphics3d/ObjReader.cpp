// OBJ text in two streamed passes: the first reads the vertex data and the material libraries
// and checks every line, the second builds each shape's triangle list straight into its mesh.
// Lines are read as tinyobjloader reads them (its LoadObj with triangulation, the reader the
// model component has always used), so that a file gives the same shapes, vertices, indices
// and errors; MTL text still goes through tinyobjloader's LoadMtl.
#include "graphics3d/ObjReader.hpp"

#include <tiny_obj_loader.h>  // tinyobj::LoadMtl, material_t

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "base/Logger.hpp"
#include "io/FileSystem.hpp"
#include "os/fs/File.hpp"

namespace qil {

namespace {

// ---- Names the model gives: material libraries and textures --------------------------------

// A name that stays in the model's folder or below by its text: relative, and never climbing
// above where it starts by its ".." steps.
bool StaysBelow(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view step(name.data() + start, end - start);
    if (step == "..") {
      if (--depth < 0) return false;
    } else if (!step.empty() && step != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

enum class Place { Inside, Missing, Outside };

struct Placed {
  Place place = Place::Outside;
  std::string real;  // Inside: the file's real path
};

// Where `name`, given relative to `folder` (which ends with "/"), leads once every link on its
// way is followed: Outside when the name is absolute or climbs, or when it lies elsewhere;
// Missing when it does not exist (the part of its way that exists must still lie within the
// folder). One rule for every file a model names. An empty folder holds nothing.
Placed PlaceOf(const std::string& folder, const std::string& name) {
  if (!StaysBelow(name)) return {Place::Outside, {}};
  const std::string realFolder = folder.empty() ? std::string() : os::RealPath(folder);
  if (realFolder.empty()) return {Place::Missing, {}};
  std::string path = folder + name;
  const bool exists = os::Stat(path).exists;
  // The deepest part of the way that exists.
  while (!os::Stat(path).exists && path.size() > folder.size()) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 < folder.size()) break;
    path.resize(slash);
  }
  std::string real = os::RealPath(path);
  const bool within =
      !real.empty() && (real == realFolder || realFolder == "/" ||
                        real.compare(0, realFolder.size() + 1, realFolder + "/") == 0);
  if (!within) return {Place::Outside, {}};
  if (!exists) return {Place::Missing, {}};
  return {Place::Inside, std::move(real)};
}

void Warn(const String& text) {
  Logger::Write(LogLevel::Warning, text);
}

// Opens each library as base + name: tinyobjloader's own file reader would split the folder
// at ':' as a search list, which breaks folders whose names hold one. A model's libraries come
// from its own folder and below, and only as regular files.
class LibraryReader {
 public:
  explicit LibraryReader(std::string base) : base_(std::move(base)) {}
  // Adds the library's materials; false when it cannot be read.
  bool operator()(const std::string& name, std::vector<tinyobj::material_t>& materials,
                  std::map<std::string, int>& names) {
    const Placed placed = PlaceOf(base_, name);
    if (placed.place == Place::Outside) {
      Warn(u"OBJ ファイル: モデルのフォルダーの外にあるマテリアルファイル \"" + FromUTF8(name) +
           u"\" は読み込みません。");
      return false;
    }
    std::string text;
    if (placed.place == Place::Missing || !ReadWhole(placed.real, text)) return false;
    std::istringstream in(text);
    std::string warnings, errors;  // LoadMtl gives warnings only; they are not the model's
    tinyobj::LoadMtl(&names, &materials, &in, &warnings, &errors);
    return true;
  }

 private:
  static bool ReadWhole(const std::string& path, std::string& text) {
    os::File file;
    if (!file.open(path, os::File::Mode::Read)) return false;
    const int64_t size = file.size();
    if (size < 0) return false;
    text.resize(size_t(size));
    text.resize(size_t(file.read(text.data(), size)));
    return true;
  }

  std::string base_;
};

ColorF Rgb(const tinyobj::real_t c[3]) {
  return ColorF(c[0], c[1], c[2], 1.0);
}

// base + name for a texture in the model's folder or below that is a file or not there yet;
// a name that leads elsewhere, or to a folder or a FIFO, gives no texture and a warning.
String TexturePath(const std::string& base, const std::string& name) {
  if (name.empty()) return String();
  const Placed placed = PlaceOf(base, name);
  if (placed.place == Place::Outside) {
    Warn(u"OBJ ファイル: モデルのフォルダーの外にあるテクスチャ \"" + FromUTF8(name) +
         u"\" は使いません。");
    return String();
  }
  if (placed.place == Place::Inside && !os::Stat(placed.real).isRegular) {
    Warn(u"OBJ ファイル: テクスチャ \"" + FromUTF8(name) + u"\" はファイルではありません。");
    return String();
  }
  return FromUTF8(base + name);
}

Material Convert(const tinyobj::material_t& m, const std::string& base) {
  Material out;
  out.name = FromUTF8(m.name);
  out.ambient = Rgb(m.ambient);
  out.diffuse = Rgb(m.diffuse);
  out.specular = Rgb(m.specular);
  out.transmittance = Rgb(m.transmittance);
  out.emission = Rgb(m.emission);
  out.shininess = m.shininess;
  out.ior = m.ior;
  out.dissolve = m.dissolve;
  out.illum = m.illum;
  out.ambientTexture = TexturePath(base, m.ambient_texname);
  out.diffuseTexture = TexturePath(base, m.diffuse_texname);
  out.specularTexture = TexturePath(base, m.specular_texname);
  // map_Ns, which the MTL reader keeps as the specular highlight texture.
  out.normalTexture = TexturePath(base, m.specular_highlight_texname);
  return out;
}

// ---- Lines ----------------------------------------------------------------------------------

// Where the text's bytes come from, from its start again on rewind.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int64_t size() const = 0;                    // -1 when unknown
  virtual int64_t read(char* into, int64_t size) = 0;  // 0 at the end
  virtual bool rewind() = 0;
};

class TextSource : public ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  int64_t size() const override { return int64_t(text_.size()); }
  int64_t read(char* into, int64_t size) override {
    const size_t n = std::min(size_t(size), text_.size() - at_);
    std::memcpy(into, text_.data() + at_, n);
    at_ += n;
    return int64_t(n);
  }
  bool rewind() override {
    at_ = 0;
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(os::File& file) : file_(file) {}
  int64_t size() const override { return file_.size(); }
  int64_t read(char* into, int64_t size) override { return file_.read(into, size); }
  bool rewind() override { return file_.seek(0) == 0; }

 private:
  os::File& file_;
};

// The text's lines, each made a C string in place in a block of the text: a line ends at
// "\n", "\r" or "\r\n", and a NUL inside one ends it for the parsers below.
class LineReader {
 public:
  // `sizeHint`: the text's size where known, so that a small one takes a small buffer.
  LineReader(ByteSource& source, int64_t sizeHint)
      : source_(source), buffer_(size_t(std::clamp<int64_t>(sizeHint, kBlock / 16, kBlock)) + 1) {}

  // The next line, null after the last.
  char* next() {
    for (;;) {
      char* const begin = buffer_.data() + begin_;
      char* const end = buffer_.data() + end_;
      char* p = begin;
      while (p < end && *p != '\n' && *p != '\r') ++p;
      if (p < end && (*p == '\n' || p + 1 < end || atEnd_)) {
        const bool pair = *p == '\r' && p + 1 < end && p[1] == '\n';
        *p = '\0';
        begin_ = size_t(p - buffer_.data()) + (pair ? 2 : 1);
        return begin;
      }
      if (atEnd_) {
        if (begin == end) return nullptr;
        *end = '\0';  // the last line, without a line end; the buffer keeps a byte for this
        begin_ = end_;
        return begin;
      }
      fill();
    }
  }

  bool rewind() {
    begin_ = end_ = 0;
    atEnd_ = false;
    return source_.rewind();
  }

 private:
  static constexpr int64_t kBlock = int64_t(1) << 20;

  // Moves the rest to the front and reads more after it; a line longer than the buffer grows
  // it.
  void fill() {
    const size_t rest = end_ - begin_;
    std::memmove(buffer_.data(), buffer_.data() + begin_, rest);
    begin_ = 0;
    end_ = rest;
    if (buffer_.size() - 1 - end_ < (buffer_.size() - 1) / 2) buffer_.resize(2 * buffer_.size());
    const int64_t got = source_.read(buffer_.data() + end_, int64_t(buffer_.size() - 1 - end_));
    if (got <= 0) {
      atEnd_ = true;
    } else {
      end_ += size_t(got);
    }
  }

  ByteSource& source_;
  std::vector<char> buffer_;
  size_t begin_ = 0, end_ = 0;
  bool atEnd_ = false;
};

// ---- Numbers and indices, as tinyobjloader reads them -----------------------------------------

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return unsigned(c - '0') < 10;
}
// Past spaces and tabs.
const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}
// To the next space, tab or CR.
const char* SkipWord(const char* p) {
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r') ++p;
  return p;
}
// To the next "/", space, tab or CR.
const char* SkipIndex(const char* p) {
  while (*p != '\0' && *p != '/' && *p != ' ' && *p != '\t' && *p != '\r') ++p;
  return p;
}

// "(e|E) [sign] digits" (the letter at `at`) as the power of ten; none without a digit, or for
// more than an int holds.
std::optional<int> ReadExponent(const char* at, const char* end) {
  char exponentSign = '+';
  ++at;
  bool more = at != end;
  if (more && (*at == '+' || *at == '-')) {
    exponentSign = *at;
    ++at;
  } else if (!IsDigit(*at)) {
    return std::nullopt;
  }
  int exponent = 0;
  int read = 0;
  more = at != end;
  while (more && IsDigit(*at)) {
    if (exponent > std::numeric_limits<int>::max() / 10) return std::nullopt;
    exponent *= 10;
    exponent += int(*at - '0');
    ++at;
    ++read;
    more = at != end;
  }
  if (read == 0) return std::nullopt;
  return exponentSign == '+' ? exponent : -exponent;
}

// "[sign] digits [. digits] [(e|E) [sign] digits]" (the digits before the point may be missing)
// read greedily up to `end`; the value is assembled digit by digit, tenths from a table, and
// the exponent through powers of five and two, to the bit as the files have always been read.
bool TryParseDouble(const char* s, const char* end, double* result) {
  if (s >= end) return false;
  double mantissa = 0.0;
  int exponent = 0;  // of ten
  char sign = '+';
  const char* at = s;
  int read = 0;
  bool more = false;
  bool leadingPoint = false;
  auto assemble = [&] {
    *result = (sign == '+' ? 1 : -1) *
              (exponent ? std::ldexp(mantissa * std::pow(5.0, exponent), exponent) : mantissa);
    return true;
  };
  if (*at == '+' || *at == '-') {
    sign = *at;
    ++at;
    if (at != end && *at == '.') leadingPoint = true;
  } else if (*at == '.') {
    leadingPoint = true;
  } else if (!IsDigit(*at)) {
    return false;
  }
  more = at != end;
  if (!leadingPoint) {
    while (more && IsDigit(*at)) {
      mantissa *= 10;
      mantissa += int(*at - '0');
      ++at;
      ++read;
      more = at != end;
    }
    if (read == 0) return false;
  }
  if (!more) return assemble();
  if (*at == '.') {
    static const double kTenths[] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001};
    ++at;
    read = 1;
    more = at != end;
    while (more && IsDigit(*at)) {
      mantissa += int(*at - '0') * (read < 8 ? kTenths[read] : std::pow(10.0, -read));
      ++read;
      ++at;
      more = at != end;
    }
  } else if (*at != 'e' && *at != 'E') {
    return assemble();
  }
  if (!more) return assemble();
  if (*at == 'e' || *at == 'E') {
    const std::optional<int> power = ReadExponent(at, end);
    if (!power) return false;
    exponent = *power;
  }
  return assemble();
}

// The next word as a float; `fallback` when it is no number.
float ParseReal(const char*& token, double fallback) {
  token = SkipBlanks(token);
  const char* end = SkipWord(token);
  double value = fallback;
  TryParseDouble(token, end, &value);
  token = end;
  return float(value);
}

// atoi, which is (int) strtol: the loop takes a plain run of digits, strtol the rest (blanks
// before the number, more digits than an int surely holds).
int ToInt(const char* p) {
  const char* q = p;
  const bool negative = *q == '-';
  if (*q == '-' || *q == '+') ++q;
  if (IsDigit(*q)) {
    int value = 0;
    for (int digits = 0; IsDigit(*q) && digits < 9; ++digits, ++q) value = value * 10 + (*q - '0');
    if (!IsDigit(*q)) return negative ? -value : value;
  }
  return int(std::strtol(p, nullptr, 10));
}

// An index of the file made zero-based; a negative one counts back from `count` (the elements
// read so far). Zero is no index.
bool FixIndex(int index, int count, int& out) {
  if (index > 0) {
    out = index - 1;
    return true;
  }
  if (index == 0) return false;
  out = count + index;
  return true;
}

struct Corner {
  int v = -1, vt = -1, vn = -1;
};

// "i", "i/j", "i//k" or "i/j/k"; false for a zero index (a word that is no number reads as 0).
bool ParseCorner(const char*& token, int positions, int normals, int texcoords, Corner& corner) {
  Corner c;
  if (!FixIndex(ToInt(token), positions, c.v)) return false;
  token = SkipIndex(token);
  if (*token != '/') {
    corner = c;
    return true;
  }
  ++token;
  if (*token == '/') {
    ++token;
    if (!FixIndex(ToInt(token), normals, c.vn)) return false;
    token = SkipIndex(token);
    corner = c;
    return true;
  }
  if (!FixIndex(ToInt(token), texcoords, c.vt)) return false;
  token = SkipIndex(token);
  if (*token != '/') {
    corner = c;
    return true;
  }
  ++token;
  if (!FixIndex(ToInt(token), normals, c.vn)) return false;
  token = SkipIndex(token);
  corner = c;
  return true;
}

// Past spaces, tabs and CRs.
const char* SkipSeparators(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  return p;
}

// The corners of an "f", "l" or "p" line after its keyword; false at a corner that cannot be
// read.
bool ParseCorners(const char* token, int positions, int normals, int texcoords,
                  std::vector<Corner>& corners) {
  corners.clear();
  while (*token != '\0') {
    Corner corner;
    if (!ParseCorner(token, positions, normals, texcoords, corner)) return false;
    corners.push_back(corner);
    token = SkipSeparators(token);
  }
  return true;
}

// ---- Line kinds -------------------------------------------------------------------------------

enum class Kind {
  Other,
  Position,
  Normal,
  Texcoord,
  Weight,
  Line,
  Points,
  Face,
  UseMaterial,
  Library,
  Group,
  Object
};

// The line's kind, `token` moved past its keyword as tinyobjloader moves it.
Kind KindOf(const char*& token) {
  const char* t = token;
  if (t[0] == 'v' && IsBlank(t[1])) return token += 2, Kind::Position;
  if (t[0] == 'v' && t[1] == 'n' && IsBlank(t[2])) return token += 3, Kind::Normal;
  if (t[0] == 'v' && t[1] == 't' && IsBlank(t[2])) return token += 3, Kind::Texcoord;
  if (t[0] == 'v' && t[1] == 'w' && IsBlank(t[2])) return token += 3, Kind::Weight;
  if (t[0] == 'l' && IsBlank(t[1])) return token += 2, Kind::Line;
  if (t[0] == 'p' && IsBlank(t[1])) return token += 2, Kind::Points;
  if (t[0] == 'f' && IsBlank(t[1])) return token = SkipBlanks(t + 2), Kind::Face;
  if (std::strncmp(t, "usemtl", 6) == 0) return token += 6, Kind::UseMaterial;
  if (std::strncmp(t, "mtllib", 6) == 0 && IsBlank(t[6])) return token += 7, Kind::Library;
  if (t[0] == 'g' && IsBlank(t[1])) return Kind::Group;
  if (t[0] == 'o' && IsBlank(t[1])) return token += 2, Kind::Object;
  return Kind::Other;  // comments, smoothing groups, tags and anything unknown
}

// The first non-blank character of a line that is not empty or a comment; null otherwise.
const char* Content(const char* line) {
  const char* token = SkipBlanks(line);
  return *token == '\0' || *token == '#' ? nullptr : token;
}

std::string ParseString(const char*& token) {
  token = SkipBlanks(token);
  const char* end = SkipWord(token);
  std::string s(token, end);
  token = end;
  return s;
}

// A group line's names joined by single spaces ("g" itself is the first word).
std::string GroupName(const char* token) {
  std::vector<std::string> names;
  while (*token != '\0') {
    names.push_back(ParseString(token));
    token = SkipSeparators(token);
  }
  std::string name;
  for (size_t i = 1; i < names.size(); ++i) name += (i > 1 ? " " : "") + names[i];
  return name;
}

// A line's words split at spaces, a backslash taking the next character as it is; the last
// word is kept even when empty.
std::vector<std::string> SplitNames(const std::string& s) {
  std::vector<std::string> names;
  std::string name;
  bool escaping = false;
  for (char c : s) {
    if (escaping) {
      escaping = false;
    } else if (c == '\\') {
      escaping = true;
      continue;
    } else if (c == ' ') {
      if (!name.empty()) names.push_back(name);
      name.clear();
      continue;
    }
    name += c;
  }
  names.push_back(name);
  return names;
}

std::string LineError(const char* what, size_t line) {
  return std::string(what) + std::to_string(line) + ".)\n";
}

// ---- Triangulation ----------------------------------------------------------------------------

// Whether (x, y) lies inside the polygon (crossing count).
bool InsidePolygon(int count, const float* xs, const float* ys, float x, float y) {
  bool inside = false;
  for (int i = 0, j = count - 1; i < count; j = i++) {
    if (((ys[i] > y) != (ys[j] > y)) &&
        (x < (xs[j] - xs[i]) * (y - ys[i]) / (ys[j] - ys[i]) + xs[i])) {
      inside = !inside;
    }
  }
  return inside;
}

// A face's triangles as they are exported when the face's group ends, with `known` positions
// read by then: a triangle as it is, a quad split along its shorter diagonal (none when a
// corner is not among the known positions), a larger polygon by clipping ears in the plane of
// the two axes its first proper corner spans most. Ear clipping takes time cubic in the
// corners: a polygon of more than kMostClipped of them is split as a fan from its first.
class Triangulator {
 public:
  static constexpr size_t kMostClipped = 1024;

  template <class Emit>
  void run(const std::vector<Corner>& face, const std::vector<float>& v, size_t known, Emit emit) {
    const size_t count = face.size();
    if (count < 3) return;
    if (count == 3) {
      emit(face[0], face[1], face[2]);
      return;
    }
    if (count > kMostClipped) {
      for (size_t k = 1; k + 1 < count; ++k) emit(face[0], face[k], face[k + 1]);
      return;
    }
    const size_t size = 3 * known;  // the floats of the known positions
    if (count == 4) {
      SplitQuad(face, v, size, emit);
      return;
    }
    Axes axes = {1, 2};
    ChooseAxes(face, v, size, axes);
    clipEars(face, v, size, axes, emit);
  }

 private:
  using Axes = size_t[2];

  // Whether a corner's coordinate `axis` lies beyond the `size` floats of the known positions.
  static bool Outside(const Corner& c, size_t axis, size_t size) {
    return size_t(c.v) * 3 + axis >= size;
  }

  // Two triangles either side of the quad's shorter diagonal.
  template <class Emit>
  static void SplitQuad(const std::vector<Corner>& face, const std::vector<float>& v, size_t size,
                        Emit& emit) {
    for (const Corner& c : face) {
      if (Outside(c, 2, size)) return;
    }
    auto at = [&](const Corner& c, size_t axis) { return v[size_t(c.v) * 3 + axis]; };
    const float e02x = at(face[2], 0) - at(face[0], 0), e02y = at(face[2], 1) - at(face[0], 1),
                e02z = at(face[2], 2) - at(face[0], 2);
    const float e13x = at(face[3], 0) - at(face[1], 0), e13y = at(face[3], 1) - at(face[1], 1),
                e13z = at(face[3], 2) - at(face[1], 2);
    const float sqr02 = e02x * e02x + e02y * e02y + e02z * e02z;
    const float sqr13 = e13x * e13x + e13y * e13y + e13z * e13z;
    if (sqr02 < sqr13) {
      emit(face[0], face[1], face[2]);
      emit(face[0], face[2], face[3]);
    } else {
      emit(face[0], face[1], face[3]);
      emit(face[1], face[2], face[3]);
    }
  }

  // The plane a polygon is clipped in: of its first three consecutive corners that span an area
  // (all known), the two axes their normal leans on least; y and z when none does.
  static void ChooseAxes(const std::vector<Corner>& face, const std::vector<float>& v, size_t size,
                         Axes& axes) {
    const size_t count = face.size();
    for (size_t k = 0; k < count; ++k) {
      const Corner& c0 = face[k % count];
      const Corner& c1 = face[(k + 1) % count];
      const Corner& c2 = face[(k + 2) % count];
      if (Outside(c0, 2, size) || Outside(c1, 2, size) || Outside(c2, 2, size)) continue;
      const float* p0 = &v[size_t(c0.v) * 3];
      const float* p1 = &v[size_t(c1.v) * 3];
      const float* p2 = &v[size_t(c2.v) * 3];
      const float e0x = p1[0] - p0[0], e0y = p1[1] - p0[1], e0z = p1[2] - p0[2];
      const float e1x = p2[0] - p1[0], e1y = p2[1] - p1[1], e1z = p2[2] - p1[2];
      const float cx = std::fabs(e0y * e1z - e0z * e1y);
      const float cy = std::fabs(e0z * e1x - e0x * e1z);
      const float cz = std::fabs(e0x * e1y - e0y * e1x);
      const float epsilon = std::numeric_limits<float>::epsilon();
      if (cx > epsilon || cy > epsilon || cz > epsilon) {
        if (!(cx > cy && cx > cz)) {
          axes[0] = 0;
          if (cz > cx && cz > cy) axes[1] = 1;
        }
        return;
      }
    }
  }

  // Cuts ears off the polygon until three corners remain or a lap finds none, then emits those
  // three.
  template <class Emit>
  void clipEars(const std::vector<Corner>& face, const std::vector<float>& v, size_t size,
                const Axes& axes, Emit& emit) {
    remaining_.assign(face.begin(), face.end());
    size_t guess = 0;
    size_t iterations = face.size();
    size_t previous = remaining_.size();
    Corner ear[3];
    float xs[3], ys[3];
    while (remaining_.size() > 3 && iterations > 0) {
      const size_t n = remaining_.size();
      if (guess >= n) guess -= n;
      if (previous != n) {
        previous = n;
        iterations = n;
      } else {
        --iterations;
      }
      for (size_t k = 0; k < 3; ++k) {
        ear[k] = remaining_[(guess + k) % n];
        if (Outside(ear[k], axes[0], size) || Outside(ear[k], axes[1], size)) {
          xs[k] = 0.0f;
          ys[k] = 0.0f;
        } else {
          xs[k] = v[size_t(ear[k].v) * 3 + axes[0]];
          ys[k] = v[size_t(ear[k].v) * 3 + axes[1]];
        }
      }
      if (!isEar(guess, xs, ys, v, size, axes)) {
        ++guess;
        continue;
      }
      emit(ear[0], ear[1], ear[2]);
      remaining_.erase(remaining_.begin() + std::ptrdiff_t((guess + 1) % n));
    }
    if (remaining_.size() == 3) emit(remaining_[0], remaining_[1], remaining_[2]);
  }

  // Whether the three remaining corners from `guess`, at (xs, ys) in the plane, make an ear: the
  // angle at the middle one is not an inner one, and no other known corner lies inside them.
  bool isEar(size_t guess, const float (&xs)[3], const float (&ys)[3], const std::vector<float>& v,
             size_t size, const Axes& axes) const {
    const float e0x = xs[1] - xs[0], e0y = ys[1] - ys[0];
    const float e1x = xs[2] - xs[1], e1y = ys[2] - ys[1];
    const float cross = e0x * e1y - e0y * e1x;
    const float area = (xs[0] * ys[1] - ys[0] * xs[1]) * 0.5f;
    if (cross * area < 0.0f) return false;  // an inner angle
    const size_t n = remaining_.size();
    for (size_t other = 3; other < n; ++other) {
      const Corner& c = remaining_[(guess + other) % n];
      if (Outside(c, axes[0], size) || Outside(c, axes[1], size)) continue;
      if (InsidePolygon(3, xs, ys, v[size_t(c.v) * 3 + axes[0]], v[size_t(c.v) * 3 + axes[1]])) {
        return false;
      }
    }
    return true;
  }

  std::vector<Corner> remaining_;
};

// ---- Meshes -----------------------------------------------------------------------------------

// A shape's vertex numbers by corner (position, normal, texture coordinate), open-addressed,
// doubled as it fills to half.
class CornerTable {
 public:
  // The corner's vertex number; `next` when it is new (then `added`).
  uint32_t find(int p, int n, int t, uint32_t next, bool& added) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    size_t i = Hash(p, n, t) & (slots_.size() - 1);
    for (;; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.p < 0) {
        slot = {p, n, t, next};
        ++used_;
        added = true;
        return next;
      }
      if (slot.p == p && slot.n == n && slot.t == t) {
        added = false;
        return slot.vertex;
      }
    }
  }
  void clear() {
    slots_.clear();
    used_ = 0;
  }

 private:
  struct Slot {
    int p = -1, n = -1, t = -1;  // p -1: empty (the corners kept have a position)
    uint32_t vertex = 0;
  };
  static size_t Hash(int p, int n, int t) {
    uint64_t h = uint64_t(uint32_t(p)) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(uint32_t(n)) * 0xC2B2AE3D27D4EB4Full;
    h ^= uint64_t(uint32_t(t)) * 0x165667B19E3779F9ull;
    return size_t(h ^ (h >> 29));
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), Slot());
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.p < 0) continue;
      size_t i = Hash(slot.p, slot.n, slot.t) & (slots_.size() - 1);
      while (slots_[i].p >= 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
      ++used_;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// What the first pass leaves the second: the vertex data, and what the second cannot know of
// a line by itself.
struct Plan {
  std::vector<float> positions, normals, texcoords;
  // Per "usemtl" line, in order: the material it names (-1 for none known by then).
  std::vector<int32_t> useMaterial;
  // Per group that ends with a face of four or more corners, in order: the positions read
  // when it ended, which its quads and polygons may use.
  std::vector<uint32_t> knownAtGroupEnd;
  // Per shape with a face of three or more corners, in order: its triangles' indices at most.
  std::vector<size_t> indexBound;
};

// The shape being built by the second pass.
class ShapeBuilder {
 public:
  ShapeBuilder(const Plan& plan) : plan_(plan) {}

  bool started() const { return started_; }
  void start(size_t indexBound) {
    started_ = true;
    shape_ = ObjShape();
    shape_.mesh.indices.reserve(indexBound);
    firstMaterial_.reset();
    everyNormal_ = true;
    corners_.clear();
  }
  // A triangle as exported; kept when its positions exist.
  void add(const Corner& a, const Corner& b, const Corner& c, int32_t material) {
    if (!firstMaterial_) firstMaterial_ = material;
    const size_t positions = plan_.positions.size() / 3;
    auto valid = [](int index, size_t count) { return index >= 0 && size_t(index) < count; };
    if (!valid(a.v, positions) || !valid(b.v, positions) || !valid(c.v, positions)) return;
    for (const Corner* corner : {&a, &b, &c}) addCorner(*corner);
  }
  // Appends the shape when it has a triangle.
  void finish(const std::string& name, size_t materials, Array<ObjShape>& shapes) {
    if (!started_) return;
    started_ = false;
    if (shape_.mesh.indices.empty()) return;
    if (!everyNormal_) shape_.mesh.computeNormals();
    shape_.name = FromUTF8(name);
    if (materials > 0) {
      if (*firstMaterial_ == -1) {
        shape_.materialMissing = true;
      } else if (*firstMaterial_ >= 0 && size_t(*firstMaterial_) < materials) {
        shape_.material = *firstMaterial_;
      }
    }
    shapes.push_back(std::move(shape_));
  }

 private:
  void addCorner(const Corner& corner) {
    const size_t normals = plan_.normals.size() / 3, texcoords = plan_.texcoords.size() / 2;
    const int n = corner.vn >= 0 && size_t(corner.vn) < normals ? corner.vn : -1;
    const int t = corner.vt >= 0 && size_t(corner.vt) < texcoords ? corner.vt : -1;
    if (n < 0) everyNormal_ = false;
    Array<MeshVertex>& vertices = shape_.mesh.vertices;
    bool added = false;
    const uint32_t index = corners_.find(corner.v, n, t, uint32_t(vertices.size()), added);
    if (added) {
      MeshVertex vertex;
      const float* p = &plan_.positions[size_t(corner.v) * 3];
      vertex.position = {p[0], p[1], p[2]};
      if (n >= 0) {
        const float* q = &plan_.normals[size_t(n) * 3];
        vertex.normal = {q[0], q[1], q[2]};
      }
      if (t >= 0) {
        const float* q = &plan_.texcoords[size_t(t) * 2];
        vertex.texcoord = {q[0], 1.0f - q[1]};
      }
      vertices.push_back(vertex);
    }
    shape_.mesh.indices.push_back(index);
  }

  const Plan& plan_;
  bool started_ = false;
  ObjShape shape_;
  std::optional<int32_t> firstMaterial_;
  bool everyNormal_ = true;
  CornerTable corners_;
};

// The first pass: the vertex data, the libraries' materials and the plan.
class SurveyPass {
 public:
  SurveyPass(const std::string& base, Plan& plan, std::vector<tinyobj::material_t>& materials)
      : readLibrary_(base), plan_(plan), materials_(materials) {}

  // The error text of the first line that cannot be read (reading stops there), empty when
  // every line can.
  std::string run(LineReader& lines) {
    size_t number = 0;
    while (char* line = lines.next()) {
      ++number;
      const char* token = Content(line);
      if (!token) continue;
      if (const char* failure = read(token)) return LineError(failure, number);
    }
    endShape();
    return {};
  }

 private:
  // A line's content; the start of its error text when it cannot be read.
  const char* read(const char* token) {
    const Kind kind = KindOf(token);
    switch (kind) {
      case Kind::Position:
        for (int k = 0; k < 3; ++k) plan_.positions.push_back(ParseReal(token, 0.0));
        break;
      case Kind::Normal:
        for (int k = 0; k < 3; ++k) plan_.normals.push_back(ParseReal(token, 0.0));
        break;
      case Kind::Texcoord:
        for (int k = 0; k < 2; ++k) plan_.texcoords.push_back(ParseReal(token, 0.0));
        break;
      case Kind::Weight:
        return readWeights(token);
      case Kind::Line:
      case Kind::Points:
      case Kind::Face:
        return readCorners(kind, token);
      case Kind::UseMaterial:
        useMaterial(ParseString(token));
        break;
      case Kind::Library:
        readLibraries(token);
        break;
      case Kind::Group:
      case Kind::Object:
        endShape();
        break;
      case Kind::Other:
        break;
    }
    return nullptr;
  }

  // "vw <vertex> <joint> <weight> ...": a joint below zero fails the file.
  static const char* readWeights(const char* token) {
    token = SkipWord(SkipBlanks(token));
    while (*token != '\0') {
      const float joint = ParseReal(token, -1.0);
      ParseReal(token, 0.0);
      if (joint < 0.0f) return "Failed parse `vw' line. joint_id is negative. line ";
      token = SkipSeparators(token);
    }
    return nullptr;
  }

  // The corners of an "f", "l" or "p" line, checked against the elements read so far; a face
  // counts towards its shape's triangles and its group's polygons.
  const char* readCorners(Kind kind, const char* token) {
    if (!ParseCorners(token, int(plan_.positions.size() / 3), int(plan_.normals.size() / 3),
                      int(plan_.texcoords.size() / 2), corners_)) {
      return kind == Kind::Face   ? "Failed parse `f' line(e.g. zero value for face index. line "
             : kind == Kind::Line ? "Failed parse `l' line(e.g. zero value for vertex index. line "
                                  : "Failed parse `p' line(e.g. zero value for vertex index. line ";
    }
    if (kind == Kind::Face && corners_.size() >= 3) {
      shapeHasFace_ = true;
      shapeIndices_ += 3 * (corners_.size() - 2);
      if (corners_.size() > 3) groupHasPolygon_ = true;
    }
    return nullptr;
  }

  void useMaterial(const std::string& name) {
    const auto found = materialNames_.find(name);
    const int32_t id = found == materialNames_.end() ? -1 : found->second;
    plan_.useMaterial.push_back(id);
    if (id != material_) endGroup();
    material_ = id;
  }

  // Each name in turn until one is read; one read before counts as read.
  void readLibraries(const char* token) {
    for (const std::string& name : SplitNames(token)) {
      if (librariesRead_.count(name) > 0) continue;
      if (readLibrary_(name, materials_, materialNames_)) {
        librariesRead_.insert(name);
        break;
      }
    }
  }

  void endGroup() {
    if (groupHasPolygon_) plan_.knownAtGroupEnd.push_back(uint32_t(plan_.positions.size() / 3));
    groupHasPolygon_ = false;
  }
  void endShape() {
    endGroup();
    if (shapeHasFace_) plan_.indexBound.push_back(shapeIndices_);
    shapeHasFace_ = false;
    shapeIndices_ = 0;
  }

  LibraryReader readLibrary_;
  Plan& plan_;
  std::vector<tinyobj::material_t>& materials_;
  std::map<std::string, int> materialNames_;
  std::set<std::string> librariesRead_;
  std::vector<Corner> corners_;
  int32_t material_ = -1;
  bool groupHasPolygon_ = false;
  bool shapeHasFace_ = false;
  size_t shapeIndices_ = 0;
};

// The second pass: the shapes, built as the plan says.
class BuildPass {
 public:
  BuildPass(const Plan& plan, size_t materials, Array<ObjShape>& shapes)
      : plan_(plan), materials_(materials), shapes_(shapes), shape_(plan) {}

  void run(LineReader& lines) {
    while (char* line = lines.next()) {
      const char* token = Content(line);
      if (token) read(token);
    }
    shape_.finish(name_, materials_, shapes_);
  }

 private:
  void read(const char* token) {
    const Kind kind = KindOf(token);
    switch (kind) {
      case Kind::Position:
        ++positions_;
        break;
      case Kind::Normal:
        ++normals_;
        break;
      case Kind::Texcoord:
        ++texcoords_;
        break;
      case Kind::Face:
        addFace(token);
        break;
      case Kind::UseMaterial: {
        const int32_t id = plan_.useMaterial[useMaterial_++];
        if (id != material_) endGroup();
        material_ = id;
        break;
      }
      case Kind::Group:
      case Kind::Object:
        endGroup();
        shape_.finish(name_, materials_, shapes_);
        name_ = kind == Kind::Group ? GroupName(token) : std::string(token);
        break;
      default:
        break;
    }
  }

  // A face's triangles, into the shape it starts when none is under way.
  void addFace(const char* token) {
    ParseCorners(token, positions_, normals_, texcoords_, corners_);  // read in the survey
    if (corners_.size() < 3) return;
    if (!shape_.started()) shape_.start(plan_.indexBound[shapeBound_++]);
    size_t known = 0;
    if (corners_.size() > 3) {
      groupHasPolygon_ = true;
      known = plan_.knownAtGroupEnd[groupEnd_];
    }
    triangulator_.run(corners_, plan_.positions, known,
                      [this](const Corner& a, const Corner& b, const Corner& c) {
                        shape_.add(a, b, c, material_);
                      });
  }

  void endGroup() {
    if (groupHasPolygon_) ++groupEnd_;
    groupHasPolygon_ = false;
  }

  const Plan& plan_;
  const size_t materials_;
  Array<ObjShape>& shapes_;
  ShapeBuilder shape_;
  Triangulator triangulator_;
  std::vector<Corner> corners_;
  size_t useMaterial_ = 0, groupEnd_ = 0, shapeBound_ = 0;
  int positions_ = 0, normals_ = 0, texcoords_ = 0;
  int32_t material_ = -1;
  bool groupHasPolygon_ = false;
  std::string name_;
};

ObjContents Read(ByteSource& source, const std::string& base) {
  ObjContents contents;
  LineReader lines(source, source.size() < 0 ? int64_t(1) << 20 : source.size());
  auto plan = std::make_unique<Plan>();
  std::vector<tinyobj::material_t> materials;
  const std::string error = SurveyPass(base, *plan, materials).run(lines);
  if (!error.empty()) {
    contents.error = FromUTF8(error);
    return contents;
  }
  if (!lines.rewind()) {
    contents.error = u"OBJ data could not be read\n";
    return contents;
  }
  // The libraries' materials are ready before the shapes that name them.
  for (const tinyobj::material_t& m : materials) contents.materials.push_back(Convert(m, base));
  BuildPass(*plan, contents.materials.size(), contents.shapes).run(lines);
  return contents;
}

}  // namespace

ObjContents ReadObj(std::string_view text, const std::string& materialBase) {
  TextSource source(text);
  return Read(source, materialBase);
}

ObjContents ReadObjFile(const String& path) {
  const std::string file = NarrowPath(path);
  os::File in;
  if (!in.open(file, os::File::Mode::Read)) {
    ObjContents contents;
    contents.error = FromUTF8("Cannot open file [" + file + "]\n");
    return contents;
  }
  FileSource source(in);
  return Read(source, NarrowPath(FileSystem::ParentPath(path)) + "/");
}

Material MaterialOf(const tinyobj::material_t& material, const std::string& materialBase) {
  return Convert(material, materialBase);
}

}  // namespace qil
