// The network component on POSIX: gethostname, then getaddrinfo for IPv4.
#include "platform/CNetwork.hpp"

#include <netdb.h>       // getaddrinfo
#include <netinet/in.h>  // sockaddr_in
#include <unistd.h>      // gethostname

#include <cstring>

namespace qil {

// Asks the resolver about the machine's own name and keeps the first usable entry; the component
// puts this off until the first request and then answers from the stored result.
Optional<uint32_t> ResolveHostIPv4() {
  char name[256] = {};
  // The length 255 leaves the last byte of the zeroed buffer untouched, so even a truncated name
  // ends in a null.
  if (gethostname(name, 255) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return {};
  Optional<uint32_t> result;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
    sockaddr_in address;
    std::memcpy(&address, entry->ai_addr, sizeof address);
    result = uint32_t(address.sin_addr.s_addr);  // already in network order
    break;
  }
  freeaddrinfo(found);
  return result;
}

CNetwork::CNetwork() : CNetwork(&ResolveHostIPv4) {}

CNetwork::CNetwork(Resolver resolve) : resolve_(std::move(resolve)) {}

const Optional<uint32_t>& CNetwork::getLocalIPv4() {
  if (!tried_) {
    // Set before the call, so a failed lookup counts as well: later calls return the empty result
    // without resolving again.
    tried_ = true;
    address_ = resolve_();
  }
  return address_;
}

}  // namespace qil
