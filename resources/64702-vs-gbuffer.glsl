#version 330 core
// Instanced meshes for the G-buffer pass.
layout(location = 0) in vec3 in_POSITION0;
layout(location = 1) in vec3 in_NORMAL0;
layout(location = 2) in vec2 in_TEXCOORD0;
layout(location = 3) in vec4 in_MATRIX0;
layout(location = 4) in vec4 in_MATRIX1;
layout(location = 5) in vec4 in_MATRIX2;
layout(location = 6) in vec4 in_MATRIX3;
layout(location = 7) in vec4 in_COLOR0;
layout(std140) uniform vscbMesh0 {
  mat4 g_viewProjectionMatrix;
};
out vec3 vNormal;
out vec3 vWorld;
out vec4 vColor;
out vec2 vUV;
void main() {
  mat4 world = mat4(in_MATRIX0, in_MATRIX1, in_MATRIX2, in_MATRIX3);
  vec4 p = world * vec4(in_POSITION0, 1.0);
  gl_Position = g_viewProjectionMatrix * p;
  vNormal = mat3(world) * in_NORMAL0;
  vWorld = p.xyz;
  vColor = in_COLOR0;
  vUV = in_TEXCOORD0;
}
