#version 330 core
// Average of four samples raised to the power 2.2.
in vec2 vUV;
in vec4 vColor;
uniform sampler2DMS texture0;
layout(location = 0) out vec4 o_color;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec3 c = vec3(0.0);
  for (int i = 0; i < 4; ++i) c += texelFetch(texture0, p, i).rgb;
  c /= 4.0;
  c = exp2(2.2 * log2(abs(c)));
  o_color = vec4(c, 1.0);
}
