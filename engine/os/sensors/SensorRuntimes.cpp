#include "os/sensors/SensorRuntimes.hpp"

namespace qil::os {

// The runtimes are Windows libraries; no Linux build of them exists.
NuiLibrary LoadNuiLibrary() {
  return {};
}
KinectV2Library LoadKinectV2Library() {
  return {};
}
EyeXLibrary LoadEyeXLibrary(const char*) {
  return {};
}

}  // namespace qil::os
