// The deferred renderer: recording, the G-buffer replay, light packing and the two
// full-screen passes.
#include "graphics3d/CD3D11DeferredRenderer.hpp"

#include <cmath>

#include "base/IQuillonProfiler.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/IQuillonFullScreenTriangle.hpp"
#include "graphics/IQuillonGraphics.hpp"
#include "graphics/IQuillonShader.hpp"
#include "graphics/IQuillonTexture.hpp"
#include "graphics/RenderStatePresets.hpp"
#include "graphics/StandardShaders.hpp"
#include "graphics3d/IQuillonMesh.hpp"
#include "graphics3d/Replay3D.hpp"
#include "platform/IQuillonWindow.hpp"
#include "platform/Window.hpp"

namespace qil {

namespace gpu = os::gpu;

namespace {

// The window's aspect ratio; without a window (headless) that of the render targets.
double Aspect() {
  // A window ratio that is zero, negative, infinite or NaN is rejected, and the render targets'
  // size decides instead.
  if (QuillonEngine::Find<IQuillonWindow>()) {
    const double aspect = Window::AspectRatio();
    if (std::isfinite(aspect) && aspect > 0) return aspect;
  }
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  const Point size =
      graphics && graphics->getRenderTargets() ? graphics->getRenderTargets()->size() : Point{4, 3};
  // A 1920 x 1080 target gives about 1.78; a zero height falls back to 4:3 rather than dividing by
  // zero.
  return size.y > 0 ? double(size.x) / size.y : 4.0 / 3.0;
}

}  // namespace

// Packs the lights densely in two passes, directional lights first, then point lights, keeping
// slot order within each kind and skipping other types. With slots {Point, None, Directional},
// entry 0 is the directional light and entry 1 the point light, with counts 1 and 2. Entries past
// the total keep whatever out held before, so readers must stop at the counts.
void PackDeferredLights(const std::array<Light, 128>& lights, const ColorF& ambient,
                        const Camera& camera, const Fog& fog, DeferredLightConstants& out) {
  uint32_t directional = 0, point = 0, entry = 0;
  for (const Light& light : lights) {
    if (light.type != LightType::Directional) continue;
    const Vec3& d = light.direction;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    auto& e = out.lights[entry++];
    // A zero direction stays a zero vector; dividing by its length would put NaN into the
    // constants.
    e.position = length == 0
                     ? Float4{}
                     : Float4{float(d.x / length), float(d.y / length), float(d.z / length), 0};
    e.diffuseColor = LinearColor(light.diffuseColor, 0);
    ++directional;
  }
  for (const Light& light : lights) {
    if (light.type != LightType::Point) continue;
    auto& e = out.lights[entry++];
    e.position = {float(light.position.x), float(light.position.y), float(light.position.z), 0};
    e.diffuseColor = LinearColor(light.diffuseColor, 0);
    // Only point lights write attenuation; a directional entry leaves that field as it was.
    e.attenuation = {float(light.attenuation.x), float(light.attenuation.y),
                     float(light.attenuation.z), 0};
    ++point;
  }
  out.ambientColor = LinearColor(ambient, 0);
  out.cameraPosition = {float(camera.eyePosition.x), float(camera.eyePosition.y),
                        float(camera.eyePosition.z)};
  out.numberOfDirectionalLights = directional;
  // This is the total, not the number of point lights: point entries run from
  // numberOfDirectionalLights up to numberOfLights.
  out.numberOfLights = directional + point;
  out.fogParam = {float(fog.params[0]), float(fog.params[1]), float(fog.params[2]),
                  float(fog.params[3])};
}

CD3D11DeferredRenderer::CD3D11DeferredRenderer()
    : RecordedStates3D(kDeferredCommandKinds, BlendState(RenderStatePresets::kOpaqueBlend)) {
  // Slots nobody has set must be of type None, so that PackDeferredLights skips them.
  lights_.fill(Light::None());
}

CD3D11DeferredRenderer::~CD3D11DeferredRenderer() = default;

bool CD3D11DeferredRenderer::init() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>();
  D3D11Device* device = graphics ? graphics->getDevice() : nullptr;
  if (!device || !shaders) return false;
  device_ = device->device();
  context_ = device->context();
  // The layout is created against the G-buffer vertex shader, the one replay() selects, so a
  // change to that shader's inputs must be matched in MeshInstanceElements().
  inputLayout_ = InputLayout(MeshInstanceElements(), shaders->getStandardVS(standard_vs::kGBuffer));
  if (inputLayout_.id() == 0) return false;
  if (!instances_.init(*device_)) return false;
  // The sizes are in bytes and must match what is uploaded later: 64 for the view-projection
  // matrix, 16 for the eye position, 80 for the struct in drawLighting() and 16 for the fog
  // colour.
  if (!meshVSConstants_.init(64) || !meshPSConstants_.init(16) || !lightVSConstants_.init(80) ||
      !lightPSConstants_.init(int32_t(sizeof(DeferredLightConstants))) ||
      !finalizeConstants_.init(16)) {
    return false;
  }
  commands_.reset();
  // Slot 0 starts with a default light; the other slots keep the None given by the constructor.
  lights_[0] = Light();
  return true;
}

// Only records: the instance data and the draw wait until flush() replays them.
void CD3D11DeferredRenderer::addMesh(const Mesh& mesh, uint32_t firstIndex, uint32_t indexCount,
                                     const Optional<Texture>& texture, const Mat4x4& world,
                                     const ColorF& color) {
  if (!ClampToMesh(mesh, firstIndex, indexCount)) return;
  // The instance slot is taken before the draw is recorded, so a failed add leaves no draw without
  // its matrix and colour.
  InstanceBatcher::Slots slots = instances_.add(1, commands_);
  if (!slots) return;
  *slots.matrices = world;
  *slots.colors = LinearColor(color, 1.0f);
  recordMeshDraw(mesh, firstIndex, indexCount, texture, 0, 0, 1);
}

// Replay reads both the commands and the instances, so they are cleared only afterwards. They are
// also dropped when replay() returns early, so nothing carries over to the next flush.
void CD3D11DeferredRenderer::flush() {
  replay();
  commands_.reset();
  instances_.clear();
}

void CD3D11DeferredRenderer::replay() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>();
  IQuillonInputLayout* layouts = QuillonEngine::Find<IQuillonInputLayout>();
  IQuillonTexture* textures = QuillonEngine::Find<IQuillonTexture>();
  IQuillonMesh* meshes = QuillonEngine::Find<IQuillonMesh>();
  if (!graphics || !shaders || !layouts || !textures || !meshes || !context_ ||
      !graphics->getRenderTargets()) {
    return;
  }
  // State common to the whole replay is bound once here; the camera records in the loop only
  // refill the two constant buffers.
  layouts->bind(inputLayout_);
  shaders->setConstantBuffer(0, 0, meshVSConstants_);
  shaders->setConstantBuffer(1, 0, meshPSConstants_);
  graphics->getRenderTargets()->bindGBuffer();
  instances_.bind(*context_);
  const CommandKinds3D& k = kDeferredCommandKinds;
  SharedReplay shared{*graphics, *shaders, *textures, *meshes, *context_, commands_};
  for (const RenderCommand3D& c : commands_.commands()) {
    const auto& w = c.payload;
    if (c.kind == k.nextInstanceBatch) {
      // Draws replayed after this record take their instances from the batch just uploaded, so the
      // order of records must be kept.
      shared.baseInstance = instances_.uploadNextBatch(*context_);
    } else if (c.kind == k.camera) {
      const Camera& camera = commands_.cameras()[w[0]];
      // The aspect ratio is read at replay, so a window resized after recording still gets the
      // right projection.
      Mat4x4 vp = camera.viewProjection(Aspect());
      meshVSConstants_.update(&vp, sizeof(vp));
      Float4 eye{float(camera.eyePosition.x), float(camera.eyePosition.y),
                 float(camera.eyePosition.z), 0};
      meshPSConstants_.update(&eye, sizeof(eye));
    } else if (c.kind == k.vsSelection) {
      // Selections other than the ones tested here leave the current standard shader in place.
      if (Signed(w[0]) == 0) shaders->setStandardVS(standard_vs::kGBuffer);
    } else if (c.kind == k.psSelection) {
      if (Signed(w[0]) == 0) shaders->setStandardPS(standard_ps::kGBuffer);
      if (Signed(w[0]) == 1) shaders->setStandardPS(standard_ps::kGBufferTexture);
    } else {
      ReplaySharedRecord(c, k, shared);
    }
  }
  const uint32_t drawCalls = shared.drawCalls;
  // The profiler is optional; without it the count is simply dropped.
  if (IQuillonProfiler* profiler = QuillonEngine::Find<IQuillonProfiler>()) {
    profiler->addDeferredDrawCalls(int32_t(drawCalls));
  }
}

void CD3D11DeferredRenderer::drawLighting() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>();
  IQuillonFullScreenTriangle* passes = QuillonEngine::Find<IQuillonFullScreenTriangle>();
  if (!graphics || !shaders || !passes || !graphics->getRenderTargets()) return;
  shaders->setStandardVS(standard_vs::kLighting);
  shaders->setConstantBuffer(0, 0, lightVSConstants_);
  // Lighting uses the camera and lights current at this call, not those in force when each mesh
  // was recorded.
  const Camera camera = commands_.getCamera();
  const Point size = graphics->getRenderTargets()->size();
  // Half the vertical extent at unit distance: a 90 degree field of view gives tan(45 degrees) =
  // 1. The two unused floats pad the struct to a multiple of 16 bytes, as constant buffers
  // require.
  struct {
    Mat4x4 view;
    float tanHalfFov;
    float viewAspect;
    float unused[2];
  } vs{camera.view(),
       float(std::tan(camera.fovDegrees * 0.017453292519943295 * 0.5)),
       float(size.x) / float(size.y),
       {0, 0}};
  static_assert(sizeof(vs) == 80);
  lightVSConstants_.update(&vs, sizeof(vs));
  shaders->setConstantBuffer(1, 0, lightPSConstants_);
  PackDeferredLights(lights_, ambient_, camera, fog_, lightConstants_);
  // A fog type outside 0..4 shades as squared exponential fog, as the forward shaders do.
  const int32_t fogType = int32_t(fog_.type);
  // The fog type is added to the first shader's id, so the five fog variants must stay consecutive
  // and in the order of the fog types.
  shaders->setStandardPS(standard_ps::kLightingFog0 +
                         uint32_t(fogType >= 0 && fogType <= 4 ? fogType : 3));
  lightPSConstants_.update(&lightConstants_, sizeof(lightConstants_));
  passes->drawDeferredLighting();
}

void CD3D11DeferredRenderer::drawComposite() {
  IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>();
  IQuillonFullScreenTriangle* passes = QuillonEngine::Find<IQuillonFullScreenTriangle>();
  if (!shaders || !passes) return;
  shaders->setStandardPS(standard_ps::kComposite);
  shaders->setConstantBuffer(1, 0, finalizeConstants_);
  // The fog colour's own alpha is passed along as the fourth component.
  Float4 fogColor = LinearColor(fog_.color, float(fog_.color.a));
  finalizeConstants_.update(&fogColor, sizeof(fogColor));
  passes->drawDeferredComposite();
}

void CD3D11DeferredRenderer::resize(const Point& size) {
  // A zero height has no aspect ratio, so the previous camera constants stay.
  if (size.y == 0) return;
  cameraConstants_ = MakeCameraConstants(commands_.getCamera(), double(size.x) / double(size.y));
}

// The camera goes into the command list for later draws, while cameraConstants_ is refreshed at
// once; replay() and drawLighting() work from the camera itself.
void CD3D11DeferredRenderer::setCamera(const Camera& camera) {
  commands_.setCamera(camera);
  cameraConstants_ = MakeCameraConstants(camera, Aspect());
}

// Lights are not recorded with the meshes: the last value set before drawLighting() applies to the
// whole pass. An index out of range is ignored.
void CD3D11DeferredRenderer::setLight(uint32_t index, const Light& light) {
  if (index < kLightCount) lights_[index] = light;
}

// The reference points at the live slot, so a later setLight() shows through it. An index out of
// range yields a shared None light that outlives the call.
const Light& CD3D11DeferredRenderer::getLight(uint32_t index) {
  static const Light none = Light::None();
  return index < kLightCount ? lights_[index] : none;
}

}  // namespace qil
