// The command-line component (slot 0): the process arguments, split once when the engine is
// built. Read by the process entry on the window thread before the main thread starts.
#pragma once

#include "base/Component.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"

namespace qil {

class IQuillonCommandLine : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::CommandLine;

  // Entry 0 is the program as it was started; empty when the command line was unavailable.
  virtual const Array<String>& getArgs() const = 0;
};

}  // namespace qil
