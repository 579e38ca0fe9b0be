#version 330 core
// The sample raised to the power 2.2, alpha 1.
in vec2 vUV;
in vec4 vColor;
uniform sampler2D texture0;
layout(location = 0) out vec4 o_color;
void main() {
  vec3 c = texture(texture0, vUV).rgb;
  o_color = vec4(exp2(2.2 * log2(abs(c))), 1.0);
}
