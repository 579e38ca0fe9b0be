// Value records shared by the sensor components.
#pragma once

namespace qil {

// A camera-space point in metres (y up), as the depth cameras report positions.
struct SensorVec3 {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const SensorVec3&, const SensorVec3&) = default;
};

}  // namespace qil
