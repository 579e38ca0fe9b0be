// An MP3 component that is never available, for test engines.
#pragma once

#include "audio/IQuillonMP3.hpp"

namespace qil {

class NullMP3 : public IQuillonMP3 {
 public:
  bool init() override { return false; }
  bool isAvailable() const override { return false; }
  Wave decode(IReader&) override { return {}; }
};

}  // namespace qil
