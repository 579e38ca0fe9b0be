// The request channel: every write is a sequentially consistent exchange, so the fields are
// in place before the pending flag says so, in both directions.
#include "core/CNotifier.hpp"

#include <atomic>

namespace qil {
namespace {

std::atomic<bool> notifierPending{false};
std::atomic<int32_t> notifierRequest{0};
std::atomic<int32_t> notifierResult{0};

}  // namespace

void CNotifier::postRequest(int32_t code) {
  notifierResult.exchange(0);
  notifierRequest.exchange(code);
  notifierPending.exchange(true);
}

int32_t CNotifier::getRequest() {
  return notifierPending.load() ? notifierRequest.load() : 0;
}

void CNotifier::complete(int32_t result) {
  notifierRequest.exchange(0);
  notifierResult.exchange(result);
  notifierPending.exchange(false);
}

Optional<int32_t> CNotifier::getResult() {
  if (notifierPending.load()) return {};
  return notifierResult.load();
}

}  // namespace qil
