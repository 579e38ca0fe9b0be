// The glyph layer on FreeType and fontconfig. Implements: private registration of font files
// (also made known to fontconfig) and of fonts in memory; face lookup by any language's family
// or full name, an alias table, installed families, and a fixed substitute; cell-height sizing
// from the OS/2 Windows ascent and descent; 1-bit, 17- and 65-level grey glyph bitmaps; bold and
// italic synthesis; aliased stroke-and-fill of glyph paths. Leaves out: font linking (a missing
// character gives the face's missing glyph), kerning, vertical text, embedded bitmap strikes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fcntl.h>     // open
#include <sys/mman.h>  // mmap, munmap
#include <sys/stat.h>  // fstat
#include <unistd.h>    // close

#include <fontconfig/fontconfig.h>  // FcFontMatch, FcConfigAppFontAddFile
#include <ft2build.h>
#include FT_FREETYPE_H    // FT_New_Face, FT_Load_Glyph, FT_Render_Glyph
#include FT_GLYPH_H       // FT_Get_Glyph, FT_Glyph_Stroke
#include FT_BITMAP_H      // FT_Bitmap_Init
#include FT_OUTLINE_H     // FT_Outline_EmboldenXY, FT_Outline_Transform, FT_Outline_Get_Bitmap
#include FT_SFNT_NAMES_H  // FT_Get_Sfnt_Name
#include FT_STROKER_H     // FT_Stroker_New, FT_Stroker_Set
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H  // TT_OS2, TT_HoriHeader

#include "os/codepage/Surrogates.hpp"
#include "os/glyphs/Glyphs.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>  // __lsan_disable, __lsan_enable
#endif

namespace qil::os {

// Finds a font for a requested family, weight and slant, and turns its characters into metrics,
// bitmaps or painted pixels. Registration opens a font just long enough to record its names and
// style as entries. createFace searches those entries, then fontconfig, and passes an open
// FreeType face to a FreeTypeFace, which sizes it once on construction. Measuring, rendering and
// stroking all load glyphs through loadOutline, so they share the same synthetic bold and italic.
// Shared pointers to the library and the font bytes keep a face usable after its font is
// unregistered or its system is gone.
GlyphSurface::GlyphSurface(int32_t width, int32_t height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pitch_((width_ * 3 + 3) & ~3),
      bits_(size_t(pitch_) * height_, 0) {}

void GlyphSurface::fill(SurfaceColor color) {
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) set(x, y, color);
  }
}

void GlyphSurface::set(int32_t x, int32_t y, SurfaceColor color) {
  // Painting may run past the edges, so pixels outside the surface are dropped here and callers
  // need no clipping of their own.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // Rows are pitch_ bytes apart, not width * 3. On a surface 5 pixels wide the pitch is (15 + 3) &
  // ~3 = 16, so pixel (2, 1) starts at byte 16 + 6 = 22.
  uint8_t* p = &bits_[size_t(y) * pitch_ + size_t(x) * 3];
  p[0] = color.b;
  p[1] = color.g;
  p[2] = color.r;
}

SurfaceColor GlyphSurface::at(int32_t x, int32_t y) const {
  // A read outside the surface gives black, the default SurfaceColor, which a caller cannot tell
  // from a black pixel.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const uint8_t* p = &bits_[size_t(y) * pitch_ + size_t(x) * 3];
  return SurfaceColor{p[2], p[1], p[0]};
}

namespace {

// fontconfig keeps its configuration and caches for the whole process, and a few of the
// allocations of its start-up are unreachable at exit: LeakSanitizer is told to look away
// while fontconfig runs.
struct FontconfigLeakScope {
#if defined(__SANITIZE_ADDRESS__)
  FontconfigLeakScope() {
    __lsan_disable();
  }
  ~FontconfigLeakScope() {
    // Disable and enable calls are counted in pairs, so nested scopes work as long as each one
    // ends on the thread that began it.
    __lsan_enable();
  }
#else
  FontconfigLeakScope() {}
#endif
};

constexpr const char* kSubstituteFamily = "UmePlus P Gothic";
// Sideways shift per unit of height: 0x3333 / 0x10000 is about 0.2, so a point 20 pixels above the
// baseline moves 4 pixels to the right.
constexpr FT_Fixed kItalicShear = 0x3333;  // 0.2 in 16.16

std::string LowerASCII(std::string text) {
  for (char& c : text) {
    // Bytes of multi-byte UTF-8 sequences lie outside A to Z and pass unchanged, so Japanese names
    // survive and still compare byte for byte.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

// Picks the sequence length by the size of the code point and puts six bits in each trailing byte.
// U+3042 falls in the three-byte range and becomes E3 81 82.
void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string FromUTF16BE(const FT_Byte* bytes, FT_UInt length) {
  std::string out;
  // Stops when fewer than two bytes remain, so an odd last byte is ignored and an empty name gives
  // an empty string.
  for (FT_UInt i = 0; i + 1 < length; i += 2) {
    uint32_t unit = (uint32_t(bytes[i]) << 8) | bytes[i + 1];
    // Joins a high half with the low half after it: D8 3D DE 00 becomes U+1F600, and i moves on by
    // four bytes in total. A high half without a partner is appended by itself.
    if (IsHighSurrogate(unit) && i + 3 < length) {
      uint32_t low = (uint32_t(bytes[i + 2]) << 8) | bytes[i + 3];
      if (IsLowSurrogate(low)) {
        unit = CombineSurrogates(unit, low);
        i += 2;
      }
    }
    AppendUTF8(out, unit);
  }
  return out;
}

// The FreeType library, shared by the system and every face it made.
struct Library {
  FT_Library ft = nullptr;
  Library() {
    // A failed start leaves ft null. addFaces and createFace test for that before they open
    // anything.
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
  }
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
  // The destructor frees ft, so a copy would free the same library twice. Sharing goes through
  // shared_ptr instead.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

// The bytes of a font: a file mapped once for every face made from it, or a copy of a font
// handed in from memory.
class FontBytes {
 public:
  explicit FontBytes(std::vector<uint8_t> copy) : copy_(std::move(copy)) {}
  FontBytes(void* mapping, size_t size) : mapping_(mapping), size_(size) {}
  ~FontBytes() {
    // FreeType reads from these bytes for as long as a face is open, so the last Blob may go only
    // after FT_Done_Face.
    if (mapping_) munmap(mapping_, size_);
  }
  FontBytes(const FontBytes&) = delete;
  FontBytes& operator=(const FontBytes&) = delete;
  const uint8_t* data() const {
    // A non-null mapping_ decides which of the two stores is in use; size() makes the same choice,
    // so pointer and length belong together.
    return mapping_ ? static_cast<const uint8_t*>(mapping_) : copy_.data();
  }
  size_t size() const { return mapping_ ? size_ : copy_.size(); }

 private:
  std::vector<uint8_t> copy_;
  void* mapping_ = nullptr;
  size_t size_ = 0;
};

using Blob = std::shared_ptr<const FontBytes>;

// The file mapped read-only; null when it cannot be (the face is then opened by path).
Blob MapFontFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  void* mapping = MAP_FAILED;
  // mmap refuses a length of zero, so an empty file is left at MAP_FAILED and reported as null.
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    mapping = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  // The mapping stays valid after the descriptor is closed, so no descriptor is held for the life
  // of a font.
  close(fd);
  if (mapping == MAP_FAILED) return nullptr;
  return std::make_shared<const FontBytes>(mapping, size_t(info.st_size));
}

// Where a face's data lives: a file, or bytes kept alive by whoever holds the blob (a file's
// path stays beside its mapping).
struct FaceSource {
  std::string path;
  Blob blob;
  FT_Long index = 0;
};

// The caller owns the returned face and must release it with FT_Done_Face. FreeType does not copy
// the memory it is given, so the source's blob has to outlive the face.
FT_Face OpenFace(FT_Library ft, const FaceSource& source) {
  FT_Face face = nullptr;
  FT_Error error;
  if (source.blob) {
    error = FT_New_Memory_Face(ft, source.blob->data(), FT_Long(source.blob->size()), source.index,
                               &face);
  } else {
    error = FT_New_Face(ft, source.path.c_str(), source.index, &face);
  }
  if (error != 0) return nullptr;
  // Sizing and stroking need outlines, and glyphs are looked up by Unicode value, so a face
  // lacking either is closed and refused here rather than failing glyph by glyph later.
  if (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

int32_t FaceWeight(FT_Face face) {
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    // FreeType marks an absent OS/2 table with version 0xFFFF. Without a usable weight class the
    // bold style flag decides between 700 and 400.
    if (os2->version != 0xFFFF && os2->usWeightClass != 0) return os2->usWeightClass;
  }
  return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
}

bool FaceItalic(FT_Face face) {
  return (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
}

// The lower-cased family names (name IDs 1 and 16) and full names (4) in every language.
std::vector<std::string> FaceNames(FT_Face face) {
  std::vector<std::string> names;
  if (face->family_name) names.push_back(LowerASCII(face->family_name));
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
    if (name.name_id != TT_NAME_ID_FONT_FAMILY && name.name_id != TT_NAME_ID_FULL_NAME &&
        name.name_id != TT_NAME_ID_TYPOGRAPHIC_FAMILY) {
      continue;
    }
    std::string text;
    // Each platform stores its names in its own encoding. The string has a length and no
    // terminator, and a record in an encoding not handled below leaves text empty and is skipped.
    if (name.platform_id == TT_PLATFORM_MICROSOFT &&
        (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_UCS_4 ||
         name.encoding_id == TT_MS_ID_SYMBOL_CS)) {
      text = FromUTF16BE(name.string, name.string_len);
    } else if (name.platform_id == TT_PLATFORM_APPLE_UNICODE) {
      text = FromUTF16BE(name.string, name.string_len);
    } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN) {
      for (FT_UInt k = 0; k < name.string_len; ++k) {
        // Mac Roman agrees with UTF-8 only below 0x80, so other bytes are left out of the name
        // instead of producing broken sequences.
        if (name.string[k] < 0x80) text += char(name.string[k]);
      }
    }
    if (text.empty()) continue;
    text = LowerASCII(text);
    // The same name often appears once per platform and language; keeping it once shortens the
    // later searches.
    if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
  }
  return names;
}

// One registered face.
struct Entry {
  // Holds the blob or path but no open FT_Face, so a registered font costs no FreeType face until
  // createFace opens one.
  FaceSource source;
  std::vector<std::string> names;
  // The spelling the font itself gives, reported by matchAny; the lower-cased names serve only for
  // comparing.
  std::string family;
  int32_t weight = 400;
  bool italic = false;
  uint64_t memoryHandle = 0;  // 0 for a file
};

// Names the built-in fonts are known by in place of the families the files carry.
struct Alias {
  const char* name;    // lower case
  const char* family;  // the family to look up instead
  int32_t weight;      // the weight to look for, 0 for the request's own
};
// An entry with a weight names one style of a family shared by several: "m+ 1p bold" searches "M
// PLUS 1" at 700. An entry with 0 names a family of its own, so the request's weight stays in
// force. The match is on the whole name.
constexpr Alias kAliases[] = {
    {"m+ 1p thin", "M PLUS 1 Thin", 0},   {"m+ 1p light", "M PLUS 1 Light", 0},
    {"m+ 1p regular", "M PLUS 1", 400},   {"m+ 1p medium", "M PLUS 1 Medium", 0},
    {"m+ 1p bold", "M PLUS 1", 700},      {"m+ 1p heavy", "M PLUS 1 ExtraBold", 0},
    {"m+ 1p black", "M PLUS 1 Black", 0}, {"meiryo", kSubstituteFamily, 0},
};

// fontconfig's application fonts are process-wide: cleared when the last system goes.
int gFontconfigUsers = 0;
// Set once fontconfig has accepted a file, so that the last system's destructor calls fontconfig
// only when there is something to clear.
bool gAddedToFontconfig = false;

class FreeTypeFace final : public FontFace {
 public:
  // Takes ownership of the open face. Sizing can fail, and a constructor has no return value for
  // that, so createFace must check sized() before handing the object out.
  FreeTypeFace(std::shared_ptr<Library> library, FT_Face face, Blob blob, std::string family,
               int32_t cellHeight, bool embolden, bool shear)
      : library_(std::move(library)),
        face_(face),
        blob_(std::move(blob)),
        family_(std::move(family)),
        embolden_(embolden),
        shear_(shear) {
    setCellHeight(cellHeight);
  }
  // Runs before the members are destroyed, so the face is closed while blob_ and library_ still
  // exist. FreeType needs both at that moment.
  ~FreeTypeFace() override { FT_Done_Face(face_); }

  bool sized() const { return sized_; }
  const TextMetrics& metrics() const override { return metrics_; }
  const std::string& family() const override { return family_; }

  uint32_t glyphOutline(char16_t unit, GlyphFormat format, GlyphMetrics& metrics,
                        uint32_t bufferSize, void* buffer) override {
    // Cleared first, so each error return below leaves the caller with zero metrics.
    metrics = GlyphMetrics{};
    if (format != GlyphFormat::Metrics && format != GlyphFormat::Bitmap &&
        format != GlyphFormat::Gray4 && format != GlyphFormat::Gray8) {
      return kGlyphError;
    }
    // Measuring is asked far more often than drawing: sizes and metrics are kept per glyph.
    const uint32_t key = (uint32_t(unit) << 8) | uint32_t(format);
    // Only measuring calls are answered from measured_, which holds no pixels. The size is fixed
    // at construction, so entries never go stale, and failures are remembered too.
    if (buffer == nullptr) {
      auto it = measured_.find(key);
      if (it != measured_.end()) {
        metrics = it->second.metrics;
        return it->second.size;
      }
    }
    // The last rendered glyph is kept whole, so the usual pair of calls, first for the size and
    // then for the bitmap, renders once.
    if (!(cached_.valid && cached_.unit == unit && cached_.format == format)) {
      // render overwrites the cache as it goes and sets valid only at its end, so a failure
      // halfway cannot pass for a finished glyph.
      cached_.valid = false;
      if (!render(unit, format)) {
        measured_[key] = Measured{GlyphMetrics{}, kGlyphError};
        return kGlyphError;
      }
      measured_[key] = Measured{cached_.metrics,
                                format == GlyphFormat::Metrics ? 0 : uint32_t(cached_.bits.size())};
    }
    if (format == GlyphFormat::Metrics) {
      metrics = cached_.metrics;
      return 0;
    }
    const uint32_t size = uint32_t(cached_.bits.size());
    // A buffer with bufferSize 0 counts as a size query: nothing is copied and the size is
    // returned. When the buffer is too small the rendered glyph stays cached, so a retry with more
    // room need not render again.
    if (buffer != nullptr && bufferSize != 0 && size != 0) {
      if (bufferSize < size) return kGlyphError;
      std::memcpy(buffer, cached_.bits.data(), size);
    }
    metrics = cached_.metrics;
    return size;
  }

  bool strokeAndFillGlyph(GlyphSurface& surface, char16_t unit, int32_t x, int32_t y,
                          int32_t penWidth, SurfaceColor pen, SurfaceColor brush) override {
    if (!sized_ || !loadOutline(unit, FT_LOAD_TARGET_NORMAL)) return false;
    cached_.valid = false;
    FT_GlyphSlot slot = face_->glyph;
    const FT_Pos dx = FT_Pos(x) * 64;
    // FreeType counts y upwards from the bottom of the surface, in 1/64 pixel. With a height of
    // 100, y = 10 and an ascent of 20, the baseline lies 30 rows from the top, so dy is 70 * 64 =
    // 4480.
    const FT_Pos dy = FT_Pos(surface.height() - y - metrics_.ascent) * 64;

    FT_Outline fill;
    if (FT_Outline_New(library_->ft, slot->outline.n_points, slot->outline.n_contours, &fill) !=
        0) {
      return false;
    }
    // The fill works on a copy because the stroker below needs the slot's outline where it was
    // loaded; moving the original would shift the border twice.
    FT_Outline_Copy(&slot->outline, &fill);
    FT_Outline_Translate(&fill, dx, dy);
    paintOutline(surface, fill, brush);
    FT_Outline_Done(library_->ft, &fill);

    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(slot, &glyph) != 0) return false;
    FT_Stroker stroker = nullptr;
    bool ok = FT_Stroker_New(library_->ft, &stroker) == 0;
    if (ok) {
      // A pen narrower than a pixel still draws a one-pixel line.
      const FT_Fixed radius = FT_Fixed(std::max(penWidth, 1)) * 32;
      FT_Stroker_Set(stroker, radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
      // The 1 lets FT_Glyph_Stroke replace glyph by its stroked form and free the original. On
      // failure glyph is unchanged, so the single FT_Done_Glyph below fits both outcomes.
      ok = FT_Glyph_Stroke(&glyph, stroker, 1) == 0 && glyph->format == FT_GLYPH_FORMAT_OUTLINE;
      FT_Stroker_Done(stroker);
    }
    if (ok) {
      FT_Outline& border = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
      FT_Outline_Translate(&border, dx, dy);
      // Painted after the fill, so the inner half of the pen covers the brush along the edge.
      paintOutline(surface, border, pen);
    }
    FT_Done_Glyph(glyph);
    return ok;
  }

 private:
  struct Rendered {
    bool valid = false;
    char16_t unit = 0;
    GlyphFormat format = GlyphFormat::Metrics;
    GlyphMetrics metrics;
    std::vector<uint8_t> bits;
  };

  void setCellHeight(int32_t cell) {
    // The cell (ascent + descent from the OS/2 table, as Windows measures it) is the height.
    FT_Long ascender = face_->ascender;
    // FreeType gives the descender as a negative number below the baseline. It is negated here to
    // match usWinDescent, which is positive.
    FT_Long descender = -face_->descender;
    FT_Long avgWidth = 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2))) {
      if (os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascender = os2->usWinAscent;
        descender = os2->usWinDescent;
      }
      if (os2->version != 0xFFFF) avgWidth = os2->xAvgCharWidth;
    }
    const FT_Long units = ascender + descender;
    if (cell <= 0 || units <= 0 || face_->units_per_EM == 0) return;
    // Scales the em so that ascent plus descent fills the cell. With 900 + 300 units, 1000 units
    // per em and a cell of 24, ppem is 24 * 1000 / 1200 = 20.
    const double ppem = double(cell) * face_->units_per_EM / double(units);
    const FT_F26Dot6 ppem64 = FT_F26Dot6(std::lround(ppem * 64));
    // At 72 dpi one point is one pixel, so ppem64 is the em size in 1/64 pixel and fractions are
    // kept. Returning here or above leaves sized_ false, and the face is then unusable.
    if (ppem64 <= 0 || FT_Set_Char_Size(face_, 0, ppem64, 72, 72) != 0) return;
    const double scale = double(cell) / double(units);
    metrics_.height = cell;
    metrics_.ascent = int32_t(std::lround(ascender * scale));
    // Taken as the remainder rather than rounded separately, so ascent + descent equals the cell
    // exactly. In the example above that is 18 + 6, with an internal leading of 24 - 20 = 4.
    metrics_.descent = cell - metrics_.ascent;
    metrics_.internalLeading = cell - int32_t(std::lround(ppem));
    metrics_.externalLeading = 0;
    metrics_.aveCharWidth = int32_t(std::lround(avgWidth * scale));
    metrics_.maxCharWidth =
        int32_t(std::lround((face_->bbox.xMax - face_->bbox.xMin) * ppem / face_->units_per_EM));
    metrics_.weight = embolden_ ? 700 : FaceWeight(face_);
    metrics_.italic = (shear_ || FaceItalic(face_)) ? 1 : 0;
    // About 1/24 of the em, rounded to whole pixels and at least one: ppem 20 gives 64 (one
    // pixel), ppem 48 gives 128 (two).
    boldStrength_ = std::max<FT_Pos>(64, (FT_Pos(std::lround(ppem / 24.0 * 64)) + 32) & ~63);
    sized_ = true;
  }

  // Loads the glyph of `unit` as an outline with the synthesised styles applied.
  bool loadOutline(char16_t unit, FT_Int32 target) {
    // Glyph 0 is the missing-glyph shape. FT_Get_Char_Index also returns 0 for a character the
    // face lacks, so both cases draw the same shape.
    const FT_UInt index = IsSurrogate(unit) ? 0 : FT_Get_Char_Index(face_, unit);
    if (FT_Load_Glyph(face_, index, FT_LOAD_NO_BITMAP | target) != 0) return false;
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (embolden_) {
      // Thickens sideways only, so the glyph keeps its height within the cell. The advance grows
      // by the same amount to keep neighbours from touching.
      FT_Outline_EmboldenXY(&slot->outline, boldStrength_, 0);
      slot->advance.x += boldStrength_;
    }
    if (shear_) {
      // Adds 0.2 * y to x and leaves y alone, so the baseline stays put and the advance is
      // unchanged. It follows the emboldening, so the thickened shape is what gets slanted.
      FT_Matrix shear{0x10000, kItalicShear, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
    return true;
  }

  // Fills cached_ for one glyph. The caller clears cached_.valid first and stores the result in
  // measured_ afterwards.
  bool render(char16_t unit, GlyphFormat format) {
    if (!sized_) return false;
    const bool mono = format == GlyphFormat::Bitmap;
    if (!loadOutline(unit, mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL)) return false;
    FT_GlyphSlot slot = face_->glyph;
    const FT_Pos advance = slot->advance.x;
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
      return false;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    Rendered& out = cached_;
    out.bits.clear();
    out.metrics = GlyphMetrics{};
    // Rounds 1/64 pixels to the nearest whole pixel: 672 (10.5 pixels) becomes (672 + 32) >> 6 =
    // 11.
    out.metrics.cellIncX = int16_t((advance + 32) >> 6);
    const uint32_t width = bitmap.width;
    const uint32_t rows = bitmap.rows;
    bool ink = false;
    // Scans the pixels because a bitmap can have a size and still be blank. The buffer is tested
    // too, since an empty glyph may come without one.
    for (uint32_t r = 0; r < rows && !ink && bitmap.buffer; ++r) {
      const uint8_t* src = bitmap.buffer + ptrdiff_t(r) * bitmap.pitch;
      const uint32_t bytes = mono ? (width + 7) / 8 : width;
      for (uint32_t c = 0; c < bytes && !ink; ++c) ink = src[c] != 0;
    }
    // A glyph without ink (a space) has no bitmap and an empty box, whatever the format.
    if (ink) {
      out.metrics.blackBoxX = width;
      out.metrics.blackBoxY = rows;
      out.metrics.originX = slot->bitmap_left;
      out.metrics.originY = slot->bitmap_top;
      if (format != GlyphFormat::Metrics) {
        // Both forms end on a 4-byte boundary: a 1-bit row 33 pixels wide takes 8 bytes, and a
        // grey row 5 pixels wide also takes 8.
        const uint32_t pitch = mono ? (width + 31) / 32 * 4 : (width + 3) & ~3u;
        out.bits.assign(size_t(pitch) * rows, 0);
        const uint32_t levels = format == GlyphFormat::Gray4 ? 16 : 64;
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* src = bitmap.buffer + ptrdiff_t(r) * bitmap.pitch;
          uint8_t* dst = out.bits.data() + size_t(r) * pitch;
          if (mono) {
            std::memcpy(dst, src, (width + 7) / 8);
          } else {
            // Maps 0..255 onto 0..levels with rounding. For 64 levels, 255 gives 64 and 128 gives
            // (8192 + 127) / 255 = 32.
            for (uint32_t c = 0; c < width; ++c) dst[c] = uint8_t((src[c] * levels + 127) / 255);
          }
        }
      }
    }
    out.unit = unit;
    out.format = format;
    out.valid = true;
    return true;
  }

  // Sets every pixel whose centre the outline covers (no antialiasing).
  void paintOutline(GlyphSurface& surface, const FT_Outline& outline, SurfaceColor color) {
    const int32_t w = surface.width();
    const int32_t h = surface.height();
    if (w == 0 || h == 0) return;
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    const int32_t pitch = (w + 31) / 32 * 4;
    // FT_Outline_Get_Bitmap draws into the bitmap without clearing it, so the bits must start at
    // zero.
    std::vector<uint8_t> bits(size_t(pitch) * h, 0);
    bitmap.width = unsigned(w);
    bitmap.rows = unsigned(h);
    // A positive pitch puts the top row first in memory, so row r of the bitmap is row r of the
    // surface.
    bitmap.pitch = pitch;
    bitmap.buffer = bits.data();
    bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
    bitmap.num_grays = 2;
    // Copies only the descriptor, because the call takes a non-const outline. The points are
    // shared and remain the caller's.
    FT_Outline copy = outline;
    if (FT_Outline_Get_Bitmap(library_->ft, &copy, &bitmap) != 0) return;
    for (int32_t r = 0; r < h; ++r) {
      const uint8_t* row = bits.data() + size_t(r) * pitch;
      for (int32_t c = 0; c < w; ++c) {
        if (row[c >> 3] & (0x80 >> (c & 7))) surface.set(c, r, color);
      }
    }
  }

  std::shared_ptr<Library> library_;
  FT_Face face_;
  Blob blob_;
  std::string family_;
  bool embolden_;
  bool shear_;
  bool sized_ = false;
  FT_Pos boldStrength_ = 64;
  TextMetrics metrics_;
  Rendered cached_;
  struct Measured {
    GlyphMetrics metrics;
    uint32_t size;
  };
  std::unordered_map<uint32_t, Measured> measured_;
};

class FreeTypeFontSystem final : public FontSystem {
 public:
  FreeTypeFontSystem() : library_(std::make_shared<Library>()) { ++gFontconfigUsers; }
  ~FreeTypeFontSystem() override {
    if (--gFontconfigUsers == 0 && gAddedToFontconfig) {
      FontconfigLeakScope scope;
      FcConfigAppFontClear(nullptr);
      gAddedToFontconfig = false;
    }
  }

  bool addFontFile(const std::string& path) override {
    FaceSource source;
    source.path = path;
    // A null blob is no failure: OpenFace then opens the file by its path.
    source.blob = mapped(path);
    if (!addFaces(source, 0)) return false;
    FontconfigLeakScope scope;
    // Fontconfig's answer does not change the result, because findRegistered works from entries_
    // alone.
    if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
      gAddedToFontconfig = true;
    }
    return true;
  }

  bool removeFontFile(const std::string& path) override {
    const size_t before = entries_.size();
    // Drops every face of the file, including those from repeated registrations of the same path.
    // Fonts from memory are kept apart by their non-zero handle.
    std::erase_if(entries_,
                  [&](const Entry& e) { return e.memoryHandle == 0 && e.source.path == path; });
    mappings_.erase(path);  // faces made from the file keep its mapping while they live
    return entries_.size() != before;
  }

  uint64_t addFontMemory(const void* data, size_t size) override {
    if (data == nullptr || size == 0) return 0;
    FaceSource source;
    // The copy lets the caller free its buffer at once. All faces found in these bytes share this
    // one blob.
    source.blob = std::make_shared<const FontBytes>(std::vector<uint8_t>(
        static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size));
    // Counts up from 1, so 0 stays free to mean failure. A failed registration uses up its number,
    // and handles are not reused.
    const uint64_t handle = ++lastMemoryHandle_;
    return addFaces(source, handle) ? handle : 0;
  }

  bool removeFontMemory(uint64_t handle) override {
    // Entries from files carry handle 0, so without this test a call with 0 would unregister every
    // font file.
    if (handle == 0) return false;
    const size_t before = entries_.size();
    std::erase_if(entries_, [&](const Entry& e) { return e.memoryHandle == handle; });
    return entries_.size() != before;
  }

  std::unique_ptr<FontFace> createFace(const FaceRequest& request) override {
    if (!library_->ft || request.cellHeight <= 0) return nullptr;
    std::string family = request.family;
    int32_t weight = request.weight <= 0 ? 400 : request.weight;
    const int32_t requested = weight;
    const std::string lower = LowerASCII(family);
    for (const Alias& alias : kAliases) {
      // A font registered under the alias's own name wins over the alias. The loop compares
      // against lower, taken before family can change.
      if (lower == alias.name && !findRegistered(LowerASCII(family), weight, request.italic)) {
        family = alias.family;
        if (alias.weight != 0) weight = alias.weight;
        break;
      }
    }
    FaceSource source;
    std::string chosen;
    // Tries the wanted family, then the substitute, then whatever exists. Evaluation stops at the
    // first success, which has filled source and chosen.
    if (!locate(family, weight, request.italic, source, chosen) &&
        !locate(kSubstituteFamily, weight, request.italic, source, chosen) &&
        !matchAny(weight, request.italic, source, chosen)) {
      return nullptr;
    }
    // A source from fontconfig has only a path. Mapping it here lets further faces and sizes of
    // the same file share one mapping.
    if (!source.blob) source.blob = mapped(source.path);
    FT_Face face = OpenFace(library_->ft, source);
    if (!face) return nullptr;
    // Bold is made when a bold request found a lighter face, italic when it found an upright one.
    const bool embolden = std::max(requested, weight) >= 600 && FaceWeight(face) < 600;
    const bool shear = request.italic && !FaceItalic(face);
    auto result = std::make_unique<FreeTypeFace>(library_, face, source.blob, chosen,
                                                 request.cellHeight, embolden, shear);
    // On this path the unique_ptr destroys the object, which closes the FreeType face as well.
    if (!result->sized()) return nullptr;
    return result;
  }

 private:
  // Each font file is mapped once, however many faces and sizes are made from it.
  Blob mapped(const std::string& path) {
    if (path.empty()) return nullptr;
    auto it = mappings_.find(path);
    if (it != mappings_.end()) return it->second;
    Blob blob = MapFontFile(path);
    // Only successes are stored, so a file that could not be mapped is tried again on the next
    // call.
    if (blob) mappings_.emplace(path, blob);
    return blob;
  }

  bool addFaces(FaceSource source, uint64_t handle) {
    if (!library_->ft) return false;
    // Face 0 is opened just to learn how many faces the file holds. If it is not usable the whole
    // source is refused.
    FT_Face first = OpenFace(library_->ft, source);
    if (!first) return false;
    const FT_Long count = std::max<FT_Long>(first->num_faces, 1);
    FT_Done_Face(first);
    bool any = false;
    for (FT_Long i = 0; i < count; ++i) {
      source.index = i;
      FT_Face face = OpenFace(library_->ft, source);
      // A face that cannot be used is skipped, so one bad member does not lose the rest of a
      // collection.
      if (!face) continue;
      Entry entry;
      entry.source = source;
      entry.names = FaceNames(face);
      entry.family = face->family_name ? face->family_name : "";
      entry.weight = FaceWeight(face);
      entry.italic = FaceItalic(face);
      entry.memoryHandle = handle;
      FT_Done_Face(face);
      entries_.push_back(std::move(entry));
      any = true;
    }
    return any;
  }

  // The registered face of that name closest in weight and slant.
  const Entry* findRegistered(const std::string& lowerName, int32_t weight, bool italic) const {
    const Entry* best = nullptr;
    int32_t bestScore = 0;
    for (const Entry& e : entries_) {
      if (std::find(e.names.begin(), e.names.end(), lowerName) == e.names.end()) continue;
      // A wrong slant costs 1000, more than usual weight differences. For 700 upright, a 400
      // upright face scores 300 and a 700 italic one 1000, so the upright face wins and createFace
      // emboldens it.
      const int32_t score = std::abs(e.weight - weight) + (e.italic != italic ? 1000 : 0);
      // The strict comparison keeps the earliest registered face on a tie. The pointer returned is
      // valid only until entries_ changes.
      if (!best || score < bestScore) {
        best = &e;
        bestScore = score;
      }
    }
    return best;
  }

  // A registered face, else an installed one whose family or full name is `family`.
  bool locate(const std::string& family, int32_t weight, bool italic, FaceSource& source,
              std::string& chosen) const {
    if (const Entry* e = findRegistered(LowerASCII(family), weight, italic)) {
      source = e->source;
      // Reports the name as it was asked for, which may be a full name or another language's name
      // rather than the entry's own family.
      chosen = family;
      return true;
    }
    return fontconfigMatch(family.c_str(), weight, italic, true, source, chosen);
  }

  bool matchAny(int32_t weight, bool italic, FaceSource& source, std::string& chosen) const {
    // The first registered face is taken whatever its weight and slant; createFace adds bold or
    // italic as needed.
    if (!entries_.empty()) {
      source = entries_.front().source;
      chosen = entries_.front().family;
      return true;
    }
    return fontconfigMatch(nullptr, weight, italic, false, source, chosen);
  }

  static bool fontconfigMatch(const char* family, int32_t weight, bool italic, bool exact,
                              FaceSource& source, std::string& chosen) {
    FontconfigLeakScope scope;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    if (family) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Asks for Japanese coverage, which steers the choice between otherwise similar fonts.
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    // FcFontMatch expects both substitutions beforehand: the configuration's rules first, then
    // defaults for the properties still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    // FcFontMatch returns the nearest font even for an unknown family, so an exact search has to
    // confirm the name below. Without that check createFace would never reach its own substitute.
    bool found = !exact;
    const std::string wanted = family ? LowerASCII(family) : "";
    FcChar8* value = nullptr;
    for (const char* key : {FC_FAMILY, FC_FULLNAME}) {
      // A font lists one name per language, so each index is tried until fontconfig has no more or
      // one matches apart from ASCII case.
      for (int i = 0; !found && FcPatternGetString(match, key, i, &value) == FcResultMatch; ++i) {
        found = LowerASCII(reinterpret_cast<const char*>(value)) == wanted;
      }
    }
    FcChar8* file = nullptr;
    int index = 0;
    if (found && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      // The strings belong to match, so path and family are copied out before FcPatternDestroy.
      // The null blob tells createFace to map the file.
      source = FaceSource{reinterpret_cast<const char*>(file), nullptr, FT_Long(index)};
      if (family) {
        chosen = family;
      } else if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch) {
        chosen = reinterpret_cast<const char*>(value);
      }
    } else {
      found = false;
    }
    FcPatternDestroy(match);
    return found;
  }

  std::shared_ptr<Library> library_;
  std::vector<Entry> entries_;
  std::map<std::string, Blob> mappings_;
  uint64_t lastMemoryHandle_ = 0;
};

}  // namespace

std::unique_ptr<FontSystem> CreateFontSystem() {
  return std::make_unique<FreeTypeFontSystem>();
}

void PrepareFonts() {
  // call_once lets calls from several threads start a single thread between them.
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      // The configuration is made once per process whichever thread asks first; a second
      // asker waits for it or uses the one already made.
      std::thread([] { FcInit(); }).detach();
    } catch (const std::system_error&) {
      // No thread: the first registration reads the configuration itself.
    }
  });
}

}  // namespace qil::os
