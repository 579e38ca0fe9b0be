#version 330 core
// Composite of albedo and light with the fog colour; no geometry, no pixel.
in vec2 vUV;
in vec4 vColor;
uniform sampler2D textureAlbedo;
uniform sampler2D textureLightAccumulation;
layout(std140) uniform pscbFinalize {
  vec4 fogColor;
};
layout(location = 0) out vec4 o_color;
void main() {
  vec4 a = texture(textureAlbedo, vUV);
  if (a.a == 0.0) discard;
  vec4 l = texture(textureLightAccumulation, vUV);
  vec3 c = fogColor.rgb + l.a * (l.rgb * a.rgb - fogColor.rgb);
  o_color = vec4(c, sqrt(dot(c, vec3(0.299, 0.587, 0.114))));
}
