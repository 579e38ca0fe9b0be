#version 330 core
// Light accumulation, fog type 4.
#define FOG_TYPE 4
in vec2 vUV;
in vec3 vRay;
uniform sampler2D textureDepth;
uniform sampler2D textureNormal;
struct GLight {
  vec4 position;
  vec4 diffuseColor;
  vec4 attenuation;
};
layout(std140) uniform pscbLightAccumulation {
  GLight g_lights[128];
  vec4 g_ambientColor;
  vec3 g_cameraPosition;
  uint g_numberOfDirectionalLights;
  uint g_numberOfLights;
  float _pad0;
  float _pad1;
  float _pad2;
  vec4 g_fogParam;
};
layout(location = 0) out vec4 o_light;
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
  vec3 n = texture(textureNormal, vUV).xyz;
  float dist = texture(textureDepth, vUV).r;
  vec3 p = g_cameraPosition + normalize(vRay) * dist;
  vec3 light = g_ambientColor.rgb;
  uint directional = min(g_numberOfDirectionalLights, 128u);
  uint total = min(directional + g_numberOfLights, 128u);
  for (uint i = 0u; i < directional; ++i) {
    light += clamp(dot(n, g_lights[i].position.xyz), 0.0, 1.0) * g_lights[i].diffuseColor.rgb;
  }
  for (uint i = directional; i < total; ++i) {
    vec3 v = g_lights[i].position.xyz - p;
    float d = length(v);
    vec3 a = g_lights[i].attenuation.xyz;
    light += clamp(dot(n, v / max(d, 1e-6)), 0.0, 1.0) * g_lights[i].diffuseColor.rgb /
             (a.x + a.y * d + a.z * d * d);
  }
  float f = fogFactor(uint(FOG_TYPE), g_fogParam, dist, g_cameraPosition.y, p.y - g_cameraPosition.y);
  o_light = vec4(light, f);
}
