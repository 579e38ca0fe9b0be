// A view's kept drawing: calls compared as they come, shapes replayed or recorded at the end.
#include "LkPaintMemo.hpp"

#include <utility>

#include "base/QuillonEngine.hpp"
#include "font/IQuillonFont.hpp"
#include "graphics/IQuillonRenderer2D.hpp"

namespace qil {

namespace {

uint64_t GlyphGeneration() {
  IQuillonFont* fonts = QuillonEngine::Find<IQuillonFont>();
  return fonts ? fonts->glyphGeneration() : 0;
}

}  // namespace

void LkPaintMemo::begin() {
  sent_ = 0;
  same_ = true;
}

void LkPaintMemo::add(Call&& call) {
  if (same_ && sent_ < calls_.size() && calls_[sent_] == call) {
    ++sent_;
    return;
  }
  // From the first call that differs on, this frame's calls take the last frame's place.
  same_ = false;
  calls_.resize(sent_);
  calls_.push_back(std::move(call));
  ++sent_;
}

void LkPaintMemo::end(const Painter& paint) {
  IQuillonRenderer2D* renderer = QuillonEngine::Find<IQuillonRenderer2D>();
  if (sameAsLast() && renderer && glyphs_ == GlyphGeneration() && renderer->addDrawList(shapes_)) {
    return;
  }
  calls_.resize(sent_);
  if (renderer) renderer->beginDrawList(shapes_);
  for (const Call& call : calls_) paint(call);
  // A list the renderer could not keep whole is not complete, and is never drawn again.
  if (renderer) renderer->endDrawList();
  // Taken after the drawing, which may have put new glyphs into an atlas.
  glyphs_ = GlyphGeneration();
}

}  // namespace qil
