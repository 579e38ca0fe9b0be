#version 330 core
// The 3D scene into the 2D target: back to gamma space, alpha untouched.
in vec2 vUV;
in vec4 vColor;
uniform sampler2D texture0;
layout(location = 0) out vec3 o_color;
void main() { o_color = exp2(0.454545 * log2(abs(texture(texture0, vUV).rgb))); }
