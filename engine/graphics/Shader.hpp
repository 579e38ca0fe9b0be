// Shader handles: copies share one id of the shader component, released when the last copy
// goes while the engine and the component exist. The default handle is the null shader.
// Main thread.
#pragma once

#include <memory>

#include "base/QuillonHandle.hpp"
#include "graphics/IQuillonShader.hpp"

namespace qil {

class VertexShader {
 public:
  struct Handle {
    using Owner = IQuillonShader;
    static void Release(Owner& owner, uint32_t id) { owner.releaseVS(id); }
  };
  VertexShader();
  // A file or built-in resource ("/64700"): GLSL text (starting with "#version") or compiled
  // "DXBC" bytes are taken as they are; anything else goes to CompileShader.
  VertexShader(const String& path, bool preload);
  explicit VertexShader(uint32_t id);
  uint32_t id() const { return handle_->id; }
  bool isEmpty() const { return id() == 0; }
  friend bool operator==(const VertexShader& a, const VertexShader& b) { return a.id() == b.id(); }

 private:
  std::shared_ptr<QuillonHandle<Handle>> handle_;
};

class PixelShader {
 public:
  struct Handle {
    using Owner = IQuillonShader;
    static void Release(Owner& owner, uint32_t id) { owner.releasePS(id); }
  };
  PixelShader();
  PixelShader(const String& path, bool preload);
  explicit PixelShader(uint32_t id);
  uint32_t id() const { return handle_->id; }
  bool isEmpty() const { return id() == 0; }
  void reset() { *this = PixelShader(); }
  friend bool operator==(const PixelShader& a, const PixelShader& b) { return a.id() == b.id(); }

 private:
  std::shared_ptr<QuillonHandle<Handle>> handle_;
};

}  // namespace qil
