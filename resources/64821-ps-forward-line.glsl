#version 330 core
// Forward lines: the interpolated colour.
in vec4 vLineColor;
layout(location = 0) out vec4 o_color;
void main() { o_color = vLineColor; }
