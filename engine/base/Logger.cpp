// The public logging functions, forwarding to the logger component of the engine.
#include "base/Logger.hpp"

#include "base/IQuillonLogger.hpp"
#include "base/QuillonEngine.hpp"

namespace qil {
namespace Logger {
namespace {

// Looks the logger component up afresh on each call, so that lines are dropped quietly while no
// engine is published or its slot is empty. Formatting fetches the table text through the same
// look-up, and its own failures are reported through Write.
IQuillonLogger* Component() {
  return QuillonEngine::Find<IQuillonLogger>();
}

}  // namespace

void Write(LogLevel level, const String& text) {
  if (IQuillonLogger* logger = Component()) logger->write(level, text);
}

void WriteOnce(LogLevel level, uint32_t id, const String& text) {
  if (IQuillonLogger* logger = Component()) logger->writeOnce(level, text, id);
}

void WriteRaw(const String& html) {
  if (IQuillonLogger* logger = Component()) logger->writeRaw(html);
}

namespace detail {

const char16_t* TextOf(uint32_t id) {
  IQuillonLogger* logger = Component();
  return logger ? logger->getMessage(id) : u"";
}

String FormatMessageArgs(uint32_t id, fmt::format_args args) {
  const String text = TextOf(id);
  // fmt works on UTF-8 here, so the text is converted before formatting and the result converted
  // back.
  const std::string format = ToUTF8(text);
  try {
    return FromUTF8(fmt::vformat(format, args));
  } catch (const std::exception& error) {
    // Uses Write with a literal format, not the message table, so a bad table entry cannot lead
    // back into this function.
    Write(LogLevel::Fail, FromUTF8(fmt::format("Logger::WriteMessage(): message {} \"{}\" could "
                                               "not be formatted: {}",
                                               id, format, error.what())));
    return text;
  }
}

}  // namespace detail
}  // namespace Logger
}  // namespace qil
