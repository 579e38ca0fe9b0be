#version 330 core
// The sample with alpha 1.
in vec2 vUV;
in vec4 vColor;
uniform sampler2D texture0;
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(texture(texture0, vUV).rgb, 1.0); }
