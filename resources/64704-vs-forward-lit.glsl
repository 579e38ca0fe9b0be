#version 330 core
// Forward meshes with per-vertex lighting (up to four lights).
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
  vec3 n = normalize(mat3(world) * in_NORMAL0);
  vec3 light = g_ambientColor.rgb;
  for (int i = 0; i < 4; ++i) {
    float term;
    if (g_lights[i].type != 0u) {
      vec3 v = g_lights[i].position - p.xyz;
      float d = length(v);
      vec3 a = g_lights[i].attenuation.xyz;
      term = clamp(dot(n, v / max(d, 1e-6)), 0.0, 1.0) / (a.x + a.y * d + a.z * d * d);
    } else {
      term = clamp(dot(n, g_lights[i].position), 0.0, 1.0);
    }
    light += term * g_lights[i].diffuseColor.rgb;
  }
  vWorld = p.xyz;
  vColor = vec4(light * in_COLOR0.rgb, in_COLOR0.a * g_ambientColor.a);
  vUV = in_TEXCOORD0;
}
