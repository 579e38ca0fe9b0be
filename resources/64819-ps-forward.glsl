#version 330 core
// Forward meshes with fog.
in vec3 vWorld;
in vec4 vColor;
layout(std140) uniform pscbMesh0 {
  vec3 g_cameraPosition;
  uint g_fogType;
  vec4 g_fogParam;
  vec4 g_fogColor;
};
layout(location = 0) out vec4 o_color;
// Fog factor: 1 keeps the colour, 0 is all fog. p = (p0, p1, ...), d = distance to the eye.
float fogFactor(uint type, vec4 p, float d, float eyeY, float dy) {
  if (type == 0u) return 1.0;
  if (type == 1u) return clamp(p.x - p.y * d, 0.0, 1.0);
  if (type == 2u) return exp(-p.x * d);
  if (type == 4u) {
    float safeDy = abs(dy) < 1e-5 ? 1e-5 : dy;
    return 1.0 - clamp(p.y * exp(-eyeY * p.x) * (1.0 - exp(-safeDy * d * p.x)) / safeDy, 0.0, 1.0);
  }
  float e = p.x * d;
  return exp(-e * e);
}
void main() {
  vec4 c = vColor;
  if (g_fogType == 0u) {
    o_color = c;
    return;
  }
  float d = distance(g_cameraPosition, vWorld);
  uint type = (g_fogType == 1u || g_fogType == 2u || g_fogType == 4u) ? g_fogType : 3u;
  float f = fogFactor(type, g_fogParam, d, g_cameraPosition.y, vWorld.y - g_cameraPosition.y);
  o_color = vec4(g_fogColor.rgb + f * (c.rgb - g_fogColor.rgb), c.a);
}
