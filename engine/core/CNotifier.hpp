// The notifier component: the request channel between the main thread and the window thread.
// Its state is process-wide (three atomics), so every CNotifier sees the same channel.
#pragma once

#include "core/IQuillonNotifier.hpp"

namespace qil {

class CNotifier : public IQuillonNotifier {
 public:
  void postRequest(int32_t code) override;
  int32_t getRequest() override;
  void complete(int32_t result) override;
  Optional<int32_t> getResult() override;
};

}  // namespace qil
