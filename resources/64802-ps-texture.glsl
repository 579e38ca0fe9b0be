#version 330 core
// The sample times the vertex colour.
in vec2 vUV;
in vec4 vColor;
uniform sampler2D texture0;
layout(location = 0) out vec4 o_color;
void main() { o_color = texture(texture0, vUV) * vColor; }
