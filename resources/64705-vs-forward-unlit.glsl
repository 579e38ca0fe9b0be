#version 330 core
// Forward meshes without lighting (billboards); the colour is linearised.
layout(location = 0) in vec3 in_POSITION0;
layout(location = 1) in vec3 in_NORMAL0;
layout(location = 2) in vec2 in_TEXCOORD0;
layout(location = 3) in vec4 in_MATRIX0;
layout(location = 4) in vec4 in_MATRIX1;
layout(location = 5) in vec4 in_MATRIX2;
layout(location = 6) in vec4 in_MATRIX3;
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
out vec3 vWorld;
out vec4 vColor;
out vec2 vUV;
void main() {
  mat4 world = mat4(in_MATRIX0, in_MATRIX1, in_MATRIX2, in_MATRIX3);
  vec4 p = world * vec4(in_POSITION0, 1.0);
  gl_Position = g_viewProjectionMatrix * p;
  vWorld = p.xyz;
  vColor = vec4(exp2(2.2 * log2(abs(in_COLOR0.rgb))), in_COLOR0.a);
  vUV = in_TEXCOORD0;
}
