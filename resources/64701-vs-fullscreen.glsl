#version 330 core
// One triangle over the whole target from the vertex id; uv (0, 0) at the top left.
out vec2 vUV;
out vec4 vColor;
void main() {
  int k = gl_VertexID;
  float x = float((k >> 1) * 4 - 1);
  float y = float((k & 1) * 4 - 1);
  gl_Position = vec4(x, y, 0.0, 1.0);
  vUV = vec2(float(2 * (k >> 1)), 1.0 - float(2 * (k & 1)));
  vColor = vec4(1.0);
}
