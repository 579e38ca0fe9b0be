#version 330 core
// Writes no colour (stencil and depth only).
in vec2 vUV;
in vec4 vColor;
void main() {}
