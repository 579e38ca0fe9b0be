#version 330 core
// G-buffer: colour, distance to the camera, normal.
in vec3 vNormal;
in vec3 vWorld;
in vec4 vColor;
layout(location = 0) out vec4 o_albedo;
layout(location = 1) out vec4 o_distance;
layout(location = 2) out vec4 o_normal;
layout(std140) uniform pscbMesh0 {
  vec4 cameraPosition;
};
void main() {
  o_albedo = vColor;
  o_distance = vec4(distance(cameraPosition.xyz, vWorld));
  o_normal = vec4(normalize(vNormal), 1.0);
}
