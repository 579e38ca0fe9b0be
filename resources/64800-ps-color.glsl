#version 330 core
// The vertex colour.
in vec2 vUV;
in vec4 vColor;
layout(location = 0) out vec4 o_color;
void main() { o_color = vColor; }
