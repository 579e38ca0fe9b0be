// The built-in shaders by name: each one's place in the shader component's standard vertex or
// pixel shader list (IQuillonShader::setStandardVS / setStandardPS). A shader's GLSL text is
// the resource numbered by its list's first resource plus its place ("/64700" + kSprite,
// "/64800" + kComposite), the numbered files of resources/ and those generated beside them.
#pragma once

#include <cstdint>

namespace qil {

namespace standard_vs {

inline constexpr uint32_t kFirstResource = 64700;

inline constexpr uint32_t kSprite = 0;        // 64700-vs-sprite: the 2D renderer's quads
inline constexpr uint32_t kFullScreen = 1;    // 64701-vs-fullscreen: the full-screen triangle
inline constexpr uint32_t kGBuffer = 2;       // 64702-vs-gbuffer: deferred meshes
inline constexpr uint32_t kLighting = 3;      // 64703-vs-lighting: the deferred lighting pass
inline constexpr uint32_t kForwardLit = 4;    // 64704-vs-forward-lit
inline constexpr uint32_t kForwardUnlit = 5;  // 64705-vs-forward-unlit
inline constexpr uint32_t kForwardLine = 6;   // 64706-vs-forward-line

inline constexpr uint32_t kCount = 7;

}  // namespace standard_vs

namespace standard_ps {

inline constexpr uint32_t kFirstResource = 64800;

inline constexpr uint32_t kColor = 0;            // 64800-ps-color
inline constexpr uint32_t kNone = 1;             // 64801-ps-none: no colour written
inline constexpr uint32_t kTexture = 2;          // 64802-ps-texture
inline constexpr uint32_t kAlphaTest = 3;        // 64803-ps-alpha-test: no colour, alpha discards
inline constexpr uint32_t kAlphaTexture = 4;     // 64804-ps-alpha-texture
inline constexpr uint32_t kCopy = 5;             // 64805-ps-copy
inline constexpr uint32_t kResolve2 = 6;         // 64806-ps-resolve2: two samples averaged
inline constexpr uint32_t kResolve4 = 7;         // 64807-ps-resolve4
inline constexpr uint32_t kCopyGamma = 8;        // 64808-ps-copy-gamma: raised to the power 2.2
inline constexpr uint32_t kResolve2Gamma = 9;    // 64809-ps-resolve2-gamma
inline constexpr uint32_t kResolve4Gamma = 10;   // 64810-ps-resolve4-gamma
inline constexpr uint32_t kGBuffer = 11;         // 64811-ps-gbuffer
inline constexpr uint32_t kGBufferTexture = 12;  // 64812-ps-gbuffer-texture
// 64813..64817-ps-lighting-fog0..4: the deferred lighting pass, one for each fog type 0..4,
// at kLightingFog0 + the type.
inline constexpr uint32_t kLightingFog0 = 13;
inline constexpr uint32_t kComposite = 18;       // 64818-ps-composite
inline constexpr uint32_t kForward = 19;         // 64819-ps-forward
inline constexpr uint32_t kForwardTexture = 20;  // 64820-ps-forward-texture
inline constexpr uint32_t kForwardLine = 21;     // 64821-ps-forward-line
inline constexpr uint32_t kResolveScene = 22;    // 64822-ps-resolve-scene
inline constexpr uint32_t kEdgeAASmallest = 23;  // 64823-ps-edge-aa-smallest
inline constexpr uint32_t kEdgeAAMiddle = 24;    // 64824-ps-edge-aa-middle
inline constexpr uint32_t kEdgeAALargest = 25;   // 64825-ps-edge-aa-largest

inline constexpr uint32_t kCount = 26;

}  // namespace standard_ps

}  // namespace qil
