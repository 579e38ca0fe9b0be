// The command-line component: the arguments the process was started with, taken from what
// the process entry saved (SetProcessArguments) or, failing that, from /proc/self/cmdline.
#pragma once

#include "core/IQuillonCommandLine.hpp"

namespace qil {

// Process entry, before the engine is built: keeps argv for the command-line component.
void SetProcessArguments(int argc, char** argv);

class CCommandLine : public IQuillonCommandLine {
 public:
  CCommandLine();
  const Array<String>& getArgs() const override { return args_; }

 private:
  Array<String> args_;
};

}  // namespace qil
