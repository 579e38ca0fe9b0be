// A recorded run of 2D shapes, for drawing the same shapes again in later frames without
// tessellating them again: each shape's vertices and indices as the 2D renderer wrote them,
// with its texture and pixel-shader selection, and the renderer's context they were made in
// (transform, target and its size, scissor, culling). The renderer records one between
// beginDrawList and endDrawList and draws it again with addDrawList, which gives the very
// commands, vertices and indices that drawing its shapes again would, and refuses while the
// context differs. Plain data owned by whoever recorded it; the textures it holds stay alive
// with it. Main thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/Renderer2DTypes.hpp"
#include "graphics/Texture.hpp"
#include "text/Array.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class DrawList2D {
 public:
  // A whole recording that can be drawn again: ended, and with nothing in it but shapes.
  bool complete() const { return complete_; }
  void clear() {
    runs_.clear();
    shapes_.clear();
    vertices_.clear();
    indices_.clear();
    textures_.clear();
    complete_ = false;
    interrupted_ = false;
  }

 private:
  friend class CD3D11Renderer2D;

  static constexpr uint32_t kNoTexture = 0xFFFFFFFFu;
  struct Shape {
    uint32_t vertices = 0;
    uint32_t indices = 0;
  };
  // Shapes next to each other that share their texture and pixel shader form one run.
  struct Run {
    uint32_t shapes = 0;
    Shape size;  // all its shapes' vertices and indices
    int32_t ps = 0;
    uint32_t texture = kNoTexture;  // into textures_
  };
  // What decides which shapes the renderer drops as outside and how finely it cuts curves.
  struct Context {
    Mat3x2 transform;
    uint32_t target = 0;
    Point targetSize;
    bool scissor = false;
    Rect scissorRect;
    bool culling = true;
    friend bool operator==(const Context& a, const Context& b) {
      return std::memcmp(&a.transform, &b.transform, sizeof(Mat3x2)) == 0 && a.target == b.target &&
             a.targetSize == b.targetSize && a.scissor == b.scissor &&
             (!a.scissor || a.scissorRect == b.scissorRect) && a.culling == b.culling;
    }
  };

  Array<Run> runs_;
  Array<Shape> shapes_;
  Array<Vertex2D> vertices_;
  // Each run's indices count from the run's first vertex.
  Array<uint32_t> indices_;
  Array<Texture> textures_;
  Context context_;
  bool complete_ = false;
  // Something other than a shape was drawn while recording.
  bool interrupted_ = false;
};

}  // namespace qil
