#version 330 core
// Average of two samples with alpha 1.
in vec2 vUV;
in vec4 vColor;
uniform sampler2DMS texture0;
layout(location = 0) out vec4 o_color;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec3 c = vec3(0.0);
  for (int i = 0; i < 2; ++i) c += texelFetch(texture0, p, i).rgb;
  c /= 2.0;
  o_color = vec4(c, 1.0);
}
