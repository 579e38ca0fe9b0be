// The public logging functions: write lines to the engine's log through the logger
// component, and format the message table's texts, named msg::..., with "{}" placeholders.
// Any thread. Before the engine exists (or without a logger in its table) lines are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>  // fmt::format_args, fmt::make_format_args

#include "base/LogLevel.hpp"
#include "base/MessageId.hpp"
#include "base/MessageIds.hpp"
#include "text/String.hpp"

namespace qil {
namespace Logger {

namespace detail {
// The text of table line `id`; "" when the table lacks it. Callers name the line (msg::...).
const char16_t* TextOf(uint32_t id);
}  // namespace detail

// The text of a named message (msg::Engine1); "" when the table lacks it.
template <uint32_t Id, uint32_t Placeholders>
const char16_t* MessageText(MessageId<Id, Placeholders>) {
  return detail::TextOf(Id);
}

void Write(LogLevel level, const String& text);
// Writes only the first time `id` is seen during the run, at whatever level that call had.
void WriteOnce(LogLevel level, uint32_t id, const String& text);
void WriteRaw(const String& html);

namespace detail {
// Arguments reach fmt in UTF-8; numbers and other fmt-formattable values pass as they are.
inline std::string FormatArg(const String& text) {
  return ToUTF8(text);
}
inline std::string FormatArg(const char16_t* text) {
  return ToUTF8(String(text));
}
template <class T>
const T& FormatArg(const T& value) {
  return value;
}
// Formats the message text; a mismatch between text and arguments writes one fail line and
// gives the unformatted text.
String FormatMessageArgs(uint32_t id, fmt::format_args args);
}  // namespace detail

// The text of a named message (msg::FileSystem4) with its "{}" / "{0}" placeholders filled
// from `args`: its text's placeholder count must match the arguments, which the compiler checks.
template <uint32_t Id, uint32_t Placeholders, class... Args>
String FormatMessage(MessageId<Id, Placeholders>, const Args&... args) {
  static_assert(sizeof...(Args) == Placeholders,
                "the message table's text takes a different number of arguments");
  auto converted = std::make_tuple(detail::FormatArg(args)...);
  return std::apply(
      [](const auto&... arg) {
        return detail::FormatMessageArgs(Id, fmt::make_format_args(arg...));
      },
      converted);
}

// FormatMessage, then Write.
template <uint32_t Id, uint32_t Placeholders, class... Args>
void WriteMessage(LogLevel level, MessageId<Id, Placeholders> id, const Args&... args) {
  Write(level, FormatMessage(id, args...));
}

}  // namespace Logger
}  // namespace qil
