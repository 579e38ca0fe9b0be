// The network component (slot 15): the machine's first IPv4 address, resolved once per process.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "text/Optional.hpp"

namespace qil {

class IQuillonNetwork : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Network;

  // The four bytes of the address in network order, as the host entry holds them; empty when
  // the host name does not resolve. Resolved on the first call only.
  virtual const Optional<uint32_t>& getLocalIPv4() = 0;
};

}  // namespace qil
