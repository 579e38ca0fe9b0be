// Sensor runtimes without a Linux build: the second-generation depth camera's, the eye tracker's.
#include "os/sensors/SensorRuntimes.hpp"

namespace qil::os {

// The second-generation runtime and the eye-tracker client are Windows libraries; no Linux
// build of them exists.
KinectV2Library LoadKinectV2Library() {
  return {};
}
EyeXLibrary LoadEyeXLibrary(const char*) {
  return {};
}

}  // namespace qil::os
