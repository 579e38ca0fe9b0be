// The probe programs' start: the child's environment is the display, the silent audio driver
// and the test's own variables, set in that order.
#include "support/ProbeRun.hpp"

namespace qil::test {
namespace {

test::Environment ProbeEnvironment(const std::string& display,
                                   const ProbeRun::Environment& environment) {
  test::Environment merged = {{"DISPLAY", display}, {"SDL_AUDIODRIVER", "dummy"}};
  for (const auto& [name, value] : environment) merged[name] = value;  // the last one wins
  return merged;
}

}  // namespace

ProbeRun::ProbeRun(const std::string& program, const std::string& display,
                   const Environment& environment, const std::string& prefix)
    : directory_(prefix),
      child_(program, {}, directory_.path(), ProbeEnvironment(display, environment)) {}

}  // namespace qil::test
