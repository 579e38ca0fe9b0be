#version 330 core
// Full-screen triangle of the lighting pass with the view ray of each corner.
layout(std140) uniform vscbLightAccumulation {
  mat4 g_viewMatrix;
  float g_tanHalfFOV;
  float g_viewAspect;
};
out vec2 vUV;
out vec3 vRay;
void main() {
  int k = gl_VertexID;
  float x = float((k >> 1) * 4 - 1);
  float y = float((k & 1) * 4 - 1);
  gl_Position = vec4(x, y, 0.0, 1.0);
  vUV = vec2(float(2 * (k >> 1)), 1.0 - float(2 * (k & 1)));
  vec4 q = vec4(x * g_tanHalfFOV * g_viewAspect, y * g_tanHalfFOV, 1.0, 1.0);
  vRay = vec3(dot(g_viewMatrix[0], q), dot(g_viewMatrix[1], q), dot(g_viewMatrix[2], q));
}
