// The log page: head at init, one paragraph per line, raw lines, the credits footer at the
// end; the message table loaded from resource 64000.
#include "core/CLogger.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/QuillonEngine.hpp"
#include "core/LogCredits.hpp"
#include "image/Image.hpp"
#include "io/FileSystem.hpp"
#include "io/IQuillonConfig.hpp"
#include "io/TextReader.hpp"
#include "text/Base64.hpp"
#include "text/Format.hpp"

namespace qil {
namespace {

std::mutex gSinkMutex;
DebuggerSink gSink;

// The sink runs with gSinkMutex held, so it must not log through write() or call SetDebuggerSink,
// either of which would lock the same mutex again.
void DebuggerOutput(const String& text) {
  std::lock_guard<std::mutex> lock(gSinkMutex);
  if (gSink) {
    gSink(text);
    return;
  }
  const std::string bytes = ToUTF8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

struct LevelTexts {
  const char16_t* opening;
  const char16_t* tag;
};

// Indexed by the numeric value of LogLevel, so the order must follow the enum. The class names
// must also match the p rules in kStyle.
constexpr LevelTexts kLevels[] = {
    {u"<p class=\"error\">", u"[error]"},     {u"<p class=\"fail\">", u"[fail]"},
    {u"<p class=\"warning\">", u"[warning]"}, {u"<p class=\"script\">", u"[script]"},
    {u"<p class=\"app\">", u"[app]"},         {u"<p class=\"info\">", u"[info]"},
    {u"<p class=\"debug\">", u"[debug]"},
};

const LevelTexts& Texts(LogLevel level) {
  int32_t index = static_cast<int32_t>(level);
  // A level outside the table is shown as an error.
  if (index < 0 || index > 6) index = 0;
  return kLevels[index];
}

constexpr char16_t kStyle[] =
    u"body\t\t{ background-color: #18202A; font-family: 'Segoe UI','メイリオ','Meiryo',"
    u"'ヒラギノ角ゴ Pro W3','Hiragino Kaku Gothic Pro','Osaka','ＭＳ Ｐゴシック','MS PGothic',"
    u"'Arial',sans-serif; }\n"
    u"h2\t\t\t{ color: #FFEEDD; text-align: center; }\n"
    u"p\t\t\t{ margin: 0px 12% 0px; padding: 5px 20px 5px; font-size: 14px; }\n"
    u"p.error\t\t{ background: #F03000; color: #000011; }\n"
    u"p.fail\t\t{ background: #E08000; color: #001122; }\n"
    u"p.warning\t{ background: #D0D020; color: #001133; }\n"
    u"p.script\t{ background: #106060; color: #FFEEFF; }\n"
    u"p.app\t\t{ background: #202A2A; color: #FFEEDD; }\n"
    u"p.info\t\t{ background: #000A0A; color: #FFEEDD; }\n"
    u"p.debug\t\t{ background: #001F2F; color: #FFEEDD; }\n"
    u"p.c0\t{ color: #FFEEDD; text-align: center; font-size: 20px; }\n"
    u"p.c1\t{ color: #FFEEDD; text-align: center; font-size: 12px; }\n"
    u"p.c2\t{ color: #AA9988; text-align: center; font-size: 9px; }\n";

// A validator storing an integer setting within [low, high].
std::function<bool(const String&)> IntSetting(int32_t& target, int32_t low, int32_t high) {
  // The setting is captured by reference, so the target must outlive the returned function. Text
  // that does not parse or is out of range returns false and leaves the target as it was.
  return [&target, low, high](const String& text) {
    Optional<int32_t> value = ParseOpt<int32_t>(text);
    if (!value || value.value() < low || value.value() > high) return false;
    target = value.value();
    return true;
  };
}

}  // namespace

void SetDebuggerSink(DebuggerSink sink) {
  std::lock_guard<std::mutex> lock(gSinkMutex);
  gSink = std::move(sink);
}

CLogger::~CLogger() {
  // Closes the gate in passes() first. A line already past it rechecks open_ under the mutex, so
  // it lands before the footer or is dropped.
  ready_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return;
    writer_.write(LogCreditsFooter());
    open_ = false;
  }
  writer_.close();  // outside the mutex: the writer may log, and that line is then dropped
}

bool CLogger::init() {
  // Without a config component the members keep their initial values, among them output level 2,
  // which lets all levels through.
  if (IQuillonConfig* config = QuillonEngine::instance->get<IQuillonConfig>()) {
    config->registerSetting(u"Logger.MaxImageSize", u"256", IntSetting(maxImageSize_, 1, 8192));
    config->registerSetting(u"Logger.ImageQuality", u"75", IntSetting(imageQuality_, 0, 100));
    config->registerSetting(u"Logger.OutputLevel", u"1", IntSetting(outputLevel_, 0, 2));
    config->registerSetting(u"Logger.bAsciiArt", u"true", [this](const String& text) {
      Optional<bool> value = ParseOpt<bool>(text);
      if (!value) return false;
      asciiArt_ = value.value();
      return true;
    });
  }

  const String name = FileSystem::BaseName(FileSystem::ModulePath()).xmlEscaped();
  // No other thread logs yet; the writer may log its own failure, so no lock is held. The page
  // is a stream: each line is in the file as soon as it is written, so that a killed or
  // crashed run leaves the lines it wrote so far.
  open_ = writer_.openStream(FileSystem::BaseName(FileSystem::ModulePath()) + u"_log.html",
                             TextEncoding::UTF8, true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_) {
      writer_.write(
          u"<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\" />\n"
          u"<title>" +
          name + u" Log</title>\n<style>\n" + kStyle + u"</style>\n</head>\n<body>\n<h2>" + name +
          u" Log</h2>\n");
    }
  }
  if (!loadMessages()) {
    // writeRaw depends only on open_, so this reaches the page although ready_ is still false.
    // Since ready_ stays false, write() and writeImage() drop their lines from then on.
    writeRaw(u"<p class=\"error\">Log messages not found</p>");
    return false;
  }
  // Set last, once the page head is written and the table is in place.
  ready_ = true;
  return true;
}

bool CLogger::loadMessages() {
  TextReader reader(u"/64000");
  if (!reader.isOpened()) return false;
  String messages;
  Array<uint32_t> offsets;
  messages.reserve(8192);
  String line;
  while (reader.readLine(line)) {
    // The offset is taken before the line is appended. Lines "ab" and "c" give offsets 0 and 3,
    // the text "ab\0c\0\0" and a final offset of 6, so the number of messages is one less than the
    // number of offsets.
    offsets.push_back(static_cast<uint32_t>(messages.length()));
    messages += line;
    messages += u'\0';
  }
  messages += u'\0';
  offsets.push_back(static_cast<uint32_t>(messages.length()));
  // Loaded once, before any other thread exists; read without a lock afterwards.
  messages_ = std::move(messages);
  offsets_ = std::move(offsets);
  return true;
}

bool CLogger::passes(LogLevel level) const {
  // This gate also covers the debugger copy, so a page that could not be opened silences both
  // outputs.
  if (!open_ || !ready_) return false;
  const int32_t value = static_cast<int32_t>(level);
  switch (outputLevel_) {
    case 0:
      // Values follow the order of kLevels: 0 passes error to script, 1 adds app and info, and
      // other settings add debug.
      return value <= 3;
    case 1:
      return value <= 5;
    default:
      return true;
  }
}

bool CLogger::firstTime(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // insert() reports whether the id was new, so test and mark are one step under the lock. The id
  // is spent even if passes() then drops the line.
  return seen_.insert(id).second;
}

void CLogger::write(LogLevel level, const String& text) {
  if (!passes(level)) return;
  const LevelTexts& texts = Texts(level);
  // The debugger copy gets the plain text and is sent before mutex_ is taken; only the page line
  // is escaped.
  DebuggerOutput(texts.tag + text + u'\n');
  const String line = texts.opening + text.xmlEscaped() + u"</p>\n";
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked again under the mutex, because the destructor may have closed the page since passes().
  if (open_) writer_.write(line);
}

String AsciiArt(const Image& image) {
  if (image.isEmpty()) return {};
  const double w = image.width();
  const double h = image.height();
  // The factor 2.17 allows for characters being taller than wide, and the 1.0 prevents enlarging.
  // For 320x100 the limits are 0.5, 0.868 and 1.0, so s is 0.5 and the result is 160 columns by 23
  // rows.
  const double s = std::min({160.0 / w, (40.0 / h) * 2.17, 1.0});
  const Image small = image.scaled(static_cast<int32_t>(w * s), static_cast<int32_t>(h * s / 2.17),
                                   Interpolation::Auto);
  static constexpr char16_t kRamp[] = u"#$%&03V|/:\".^ ";
  String art;
  art.reserve((small.width() + 1) * small.height() + 1);
  art += u'\n';
  for (uint32_t y = 0; y < small.height(); ++y) {
    for (uint32_t x = 0; x < small.width(); ++x) {
      const Color& c = small(x, y);
      // The weights add up to 1001, so white gives 255255 / 19000 = 13, the blank that ends the
      // 14-character ramp, and black gives 0, the '#'. Changing the ramp's length means changing
      // the divisor.
      art += kRamp[(299 * c.r + 587 * c.g + 115 * c.b) / 19000];
    }
    art += u'\n';
  }
  return art;
}

void CLogger::writeImage(LogLevel level, const Image& image, const String& text) {
  if (!passes(level)) return;
  const LevelTexts& texts = Texts(level);
  DebuggerOutput(texts.tag + text + (asciiArt_ ? AsciiArt(image) : String()) + u'\n');
  // An empty image still leaves its text on the debugger output, but adds nothing to the page.
  if (image.isEmpty()) return;

  // Encoded before the mutex is taken, so a large picture does not hold up other lines.
  const int32_t maxSide = std::max(maxImageSize_, 1);
  // Filled only when a side exceeds the limit; otherwise picture points at the caller's image and
  // no copy is made.
  Image fitted;
  const Image* picture = &image;
  if (image.width() > static_cast<uint32_t>(maxSide) ||
      image.height() > static_cast<uint32_t>(maxSide)) {
    fitted = image.fitted(maxSide, maxSide, true, Interpolation::Auto);
    picture = &fitted;
  }
  // Quality 100 selects PNG; lower values are passed on as the JPEG quality.
  const bool png = imageQuality_ == 100;
  const ByteArray bytes = png ? picture->encodePNG(0xF8) : picture->encodeJPEG(imageQuality_);
  const String line = texts.opening + String(u"<img src=\"data:image/") + (png ? u"png" : u"jpeg") +
                      u";base64," +
                      Base64::Encode(bytes.data(), static_cast<size_t>(bytes.size())) +
                      u"\" width=\"" + ToString(picture->width(), 0) + u"\" height=\"" +
                      ToString(picture->height(), 0) + u"\">" + text.xmlEscaped() + u"</p>\n";
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_) writer_.write(line);
}

// Skips the level filter, the escaping and the debugger copy, so the caller must supply finished
// HTML.
void CLogger::writeRaw(const String& html) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_) writer_.write(html + u"\r\n");
}

void CLogger::writeImageOnce(LogLevel level, const Image& image, const String& text, uint32_t id) {
  if (firstTime(id)) writeImage(level, image, text);
}

void CLogger::writeOnce(LogLevel level, const String& text, uint32_t id) {
  // firstTime() has released the mutex by the time write() locks it again; holding it across both
  // would deadlock.
  if (firstTime(id)) write(level, text);
}

const char16_t* CLogger::getMessage(uint32_t id) {
  // The last offset is the end of the table, not a message, so with offsets 0, 3 and 6 only ids 0
  // and 1 are valid. Others give an empty string, never null.
  if (offsets_.empty() || id >= offsets_.size() - 1) return u"";
  return messages_.c_str() + offsets_[id];
}

}  // namespace qil
