#version 330 core
// Textured G-buffer; discards mostly transparent texels.
in vec3 vNormal;
in vec3 vWorld;
in vec4 vColor;
in vec2 vUV;
uniform sampler2D texture0;
layout(location = 0) out vec4 o_albedo;
layout(location = 1) out vec4 o_distance;
layout(location = 2) out vec4 o_normal;
layout(std140) uniform pscbMesh0 {
  vec4 cameraPosition;
};
void main() {
  vec4 t = texture(texture0, vUV);
  if (t.a < 0.5) discard;
  o_albedo = t * vColor;
  o_distance = vec4(distance(cameraPosition.xyz, vWorld));
  o_normal = vec4(normalize(vNormal), 1.0);
}
