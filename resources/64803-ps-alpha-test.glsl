#version 330 core
// Discards where the sample is mostly transparent; writes no colour.
in vec2 vUV;
in vec4 vColor;
uniform sampler2D texture0;
void main() {
  if (texture(texture0, vUV).a < 0.5) discard;
}
