#version 330 core
// Forward lines; the colour is linearised.
layout(location = 0) in vec3 in_POSITION0;
layout(location = 7) in vec4 in_COLOR0;
struct ForwardLight {
  vec3 position;
  uint type;
  vec4 diffuseColor;
  vec4 attenuation;
};
layout(std140) uniform vscbMesh0 {
  mat4 g_viewProjectionMatrix;
  vec4 g_ambientColor;
  ForwardLight g_lights[4];
};
out vec4 vLineColor;
void main() {
  gl_Position = g_viewProjectionMatrix * vec4(in_POSITION0, 1.0);
  vLineColor = vec4(exp2(2.2 * log2(abs(in_COLOR0.rgb))), in_COLOR0.a);
}
