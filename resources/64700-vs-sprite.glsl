#version 330 core
// 2D sprites: the position goes through the two rows of g_transform.
layout(location = 0) in vec2 in_POSITION0;
layout(location = 2) in vec2 in_TEXCOORD0;
layout(location = 7) in vec4 in_COLOR0;
layout(std140) uniform vscbSprite {
  vec4 g_transform[2];
};
out vec2 vUV;
out vec4 vColor;
void main() {
  vec4 c0 = g_transform[0];
  vec4 c1 = g_transform[1];
  vec2 p = in_POSITION0;
  gl_Position = vec4(p.x * c0.x + p.y * c1.x + c0.z, p.x * c0.y + p.y * c1.y + c0.w, c1.z, c1.w);
  vUV = in_TEXCOORD0;
  vColor = in_COLOR0;
}
