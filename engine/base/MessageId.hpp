// The type of a message table id: the line's number and the count of arguments its text
// takes, both known when the code is compiled. The names, msg::<Section><N>, are generated
// from the table itself (base/MessageIds.hpp); Logger::WriteMessage and Logger::FormatMessage
// check the argument count.
#pragma once

#include <cstdint>

namespace qil {

template <uint32_t Id, uint32_t Placeholders>
struct MessageId {
  static constexpr uint32_t kId = Id;
  static constexpr uint32_t kPlaceholders = Placeholders;
  constexpr operator uint32_t() const { return Id; }
};

// One line of the generated list of every message.
struct MessageEntry {
  uint32_t id;
  uint32_t placeholders;
};

}  // namespace qil
