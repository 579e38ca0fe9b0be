#version 330 core
// Edge anti-aliasing resolve, largest search (12 steps).
in vec2 vUV;
in vec4 vColor;
#define SEARCH_STEPS 12
const float kSteps[12] = float[12](1.0, 1.0, 1.0, 1.0, 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0);
uniform sampler2D texture0;
layout(std140) uniform cbScreenInfo {
  vec4 screenSizeInv;
};
layout(location = 0) out vec3 o_color;
// Edge anti-aliasing on the 3D scene, whose alpha holds the luma (sqrt of the weighted sum).
float luma(vec2 uv) { return texture(texture0, uv).a; }
void main() {
  const float kEdgeThreshold = 0.166;
  const float kEdgeThresholdMin = 0.0833;
  const float kSubpix = 0.75;
  vec2 px = screenSizeInv.xy;
  vec2 uv = vUV;
  vec4 centre = texture(texture0, uv);
  float lM = centre.a;
  float lN = luma(uv + vec2(0.0, -px.y));
  float lS = luma(uv + vec2(0.0, px.y));
  float lW = luma(uv + vec2(-px.x, 0.0));
  float lE = luma(uv + vec2(px.x, 0.0));
  float lMax = max(max(max(lN, lS), max(lW, lE)), lM);
  float lMin = min(min(min(lN, lS), min(lW, lE)), lM);
  float range = lMax - lMin;
  vec3 result = centre.rgb;
  if (range >= max(kEdgeThresholdMin, lMax * kEdgeThreshold)) {
    float lNW = luma(uv + vec2(-px.x, -px.y));
    float lNE = luma(uv + vec2(px.x, -px.y));
    float lSW = luma(uv + vec2(-px.x, px.y));
    float lSE = luma(uv + vec2(px.x, px.y));
    float edgeH = abs(lNW - 2.0 * lW + lSW) + 2.0 * abs(lN - 2.0 * lM + lS) + abs(lNE - 2.0 * lE + lSE);
    float edgeV = abs(lNW - 2.0 * lN + lNE) + 2.0 * abs(lW - 2.0 * lM + lE) + abs(lSW - 2.0 * lS + lSE);
    bool horizontal = edgeH >= edgeV;
    float l1 = horizontal ? lN : lW;
    float l2 = horizontal ? lS : lE;
    float g1 = abs(l1 - lM);
    float g2 = abs(l2 - lM);
    float stepLength = horizontal ? px.y : px.x;
    float lLocal;
    if (g1 >= g2) {
      stepLength = -stepLength;
      lLocal = 0.5 * (l1 + lM);
    } else {
      lLocal = 0.5 * (l2 + lM);
    }
    float gradient = 0.25 * max(g1, g2);
    vec2 edgeUV = uv;
    if (horizontal) edgeUV.y += 0.5 * stepLength; else edgeUV.x += 0.5 * stepLength;
    vec2 dir = horizontal ? vec2(px.x, 0.0) : vec2(0.0, px.y);
    vec2 uv1 = edgeUV - dir;
    vec2 uv2 = edgeUV + dir;
    float e1 = luma(uv1) - lLocal;
    float e2 = luma(uv2) - lLocal;
    bool done1 = abs(e1) >= gradient;
    bool done2 = abs(e2) >= gradient;
    for (int i = 0; i < SEARCH_STEPS && !(done1 && done2); ++i) {
      float s = kSteps[i];
      if (!done1) { uv1 -= dir * s; e1 = luma(uv1) - lLocal; done1 = abs(e1) >= gradient; }
      if (!done2) { uv2 += dir * s; e2 = luma(uv2) - lLocal; done2 = abs(e2) >= gradient; }
    }
    float d1 = horizontal ? uv.x - uv1.x : uv.y - uv1.y;
    float d2 = horizontal ? uv2.x - uv.x : uv2.y - uv.y;
    bool nearer1 = d1 < d2;
    float dMin = min(d1, d2);
    float edgeLength = d1 + d2;
    bool centreSmaller = lM < lLocal;
    bool correct = ((nearer1 ? e1 : e2) < 0.0) != centreSmaller;
    float offset = correct ? -dMin / edgeLength + 0.5 : 0.0;
    float average = (2.0 * (lN + lS + lW + lE) + lNW + lNE + lSW + lSE) / 12.0;
    float sub = clamp(abs(average - lM) / range, 0.0, 1.0);
    sub = (-2.0 * sub + 3.0) * sub * sub;
    offset = max(offset, sub * sub * kSubpix);
    vec2 finalUV = uv;
    if (horizontal) finalUV.y += offset * stepLength; else finalUV.x += offset * stepLength;
    result = texture(texture0, finalUV).rgb;
  }
  o_color = exp2(0.454545 * log2(abs(result)));
}
