#version 330 core
// The vertex colour with its alpha times the sample's alpha (glyph atlases).
in vec2 vUV;
in vec4 vColor;
uniform sampler2D texture0;
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(vColor.rgb, vColor.a * texture(texture0, vUV).a); }
