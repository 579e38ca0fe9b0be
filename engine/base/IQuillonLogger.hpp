// The logger component (slot 2): the HTML log page, its debugger copy and the message table.
// Any thread may call every operation except init (window thread, first of all inits).
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "base/LogLevel.hpp"
#include "text/String.hpp"

namespace qil {

class Image;

class IQuillonLogger : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Logger;

  // Settings, log file, page head, message table; false when the table is missing.
  virtual bool init() = 0;
  // A picture line: the image embedded in the page, its text below it.
  virtual void writeImage(LogLevel level, const Image& image, const String& text) = 0;
  // A message line.
  virtual void write(LogLevel level, const String& text) = 0;
  // `html` as it is plus "\r\n"; no level filter, no debugger copy.
  virtual void writeRaw(const String& html) = 0;
  // writeImage / write the first time `id` is seen (ids shared by both, kept for the run).
  virtual void writeImageOnce(LogLevel level, const Image& image, const String& text,
                              uint32_t id) = 0;
  virtual void writeOnce(LogLevel level, const String& text, uint32_t id) = 0;
  // The zero-terminated text of message `id`; "" for an id the table lacks or before the
  // table is loaded. The pointer stays valid for the logger's life.
  virtual const char16_t* getMessage(uint32_t id) = 0;
};

}  // namespace qil
