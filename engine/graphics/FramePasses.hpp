// What the graphics component asks of the renderers it starts and drives each frame (2D
// renderer, full-screen passes, meshes, primitives, models, the deferred and forward
// renderers, the post effect). BuiltInFramePasses drives the 2D renderer and the full-screen
// passes when the engine has them and stands for the others until they are wired in: nothing
// to draw in 3D, and without full-screen passes the 2D target is copied to the back buffer
// with the built-in full-screen shaders.
// Main thread (the init calls run during start-up).
#pragma once

#include "text/ValueTypes.hpp"

namespace qil {

class FramePasses {
 public:
  virtual ~FramePasses() = default;
  virtual bool initRenderer2D() { return true; }
  virtual bool initFullScreenTriangle() { return true; }
  virtual bool initMesh() { return true; }
  virtual bool initPrimitive() { return true; }
  virtual bool initDeferred() { return true; }
  virtual bool initForward() { return true; }
  virtual bool initModel() { return true; }

  virtual bool deferredIsEmpty() { return true; }
  virtual void deferredFlush() {}
  virtual void deferredDiscard() {}
  virtual void deferredLighting() {}
  virtual void deferredComposite() {}
  virtual bool forwardIsEmpty() { return true; }
  virtual void forwardFlush() {}
  virtual void forwardDiscard() {}
  virtual void resolveScene3D() {}
  virtual bool renderer2DIsEmpty() { return false; }
  // The 2D frame recorded so far would draw what the last flushed one drew.
  virtual bool renderer2DIsUnchanged() { return false; }
  virtual void renderer2DFlush() {}
  // IQuillonRenderer2D's changedArea, flushWithin and needsTarget2D.
  virtual bool renderer2DChangedArea(Rect*) { return false; }
  virtual void renderer2DFlushWithin(const Rect&) { renderer2DFlush(); }
  virtual bool renderer2DNeedsTarget2D() { return true; }
  virtual void renderer2DDiscard() {}
  virtual bool postEffectIsActive() { return false; }
  virtual void copyToPostEffectSource() {}
  virtual void applyPostEffect() {}
  virtual void copyToBackBuffer() = 0;
  virtual void copy2DToScene3D() {}
  virtual void resize3D(const Point&) {}
};

class BuiltInFramePasses : public FramePasses {
 public:
  bool initRenderer2D() override;
  bool initFullScreenTriangle() override;
  void resolveScene3D() override;
  // The post-effect component has a custom shader.
  bool postEffectIsActive() override;
  void copyToPostEffectSource() override;
  void applyPostEffect() override;
  bool renderer2DIsEmpty() override;
  bool renderer2DIsUnchanged() override;
  void renderer2DFlush() override;
  bool renderer2DChangedArea(Rect* area) override;
  void renderer2DFlushWithin(const Rect& area) override;
  bool renderer2DNeedsTarget2D() override;
  void renderer2DDiscard() override;
  void copyToBackBuffer() override;
  void copy2DToScene3D() override;
};

}  // namespace qil
