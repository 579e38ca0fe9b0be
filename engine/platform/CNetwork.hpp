// The network component: the first IPv4 address of the machine's host name, resolved once.
// Main thread only.
#pragma once

#include <functional>

#include "platform/IQuillonNetwork.hpp"

namespace qil {

class CNetwork final : public IQuillonNetwork {
 public:
  using Resolver = std::function<Optional<uint32_t>()>;

  // On the host name and the system's resolver.
  CNetwork();
  // On `resolve` (tests).
  explicit CNetwork(Resolver resolve);

  const Optional<uint32_t>& getLocalIPv4() override;

 private:
  Resolver resolve_;
  Optional<uint32_t> address_;
  bool tried_ = false;
};

// The first IPv4 address of gethostname's name, in network order; empty when it does not
// resolve.
Optional<uint32_t> ResolveHostIPv4();

}  // namespace qil
