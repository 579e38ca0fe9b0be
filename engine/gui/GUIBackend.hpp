// What the GUI reads of the world and how it draws: this frame's pointer, buttons, keys, typed
// text, clipboard, client size and clock (IGUIInput), and the shapes and text it draws
// (IGUIPainter). The engine's own input, window, clipboard, shape and font functions stand
// behind the defaults; tests install fakes with ScopedGUIBackend. Main thread only.
#pragma once

#include <cstdint>

#include "graphics/DrawList2D.hpp"
#include "gui/GUITypes.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// Virtual-key codes the GUI looks at.
inline constexpr uint8_t kGUIKeyLeftButton = 0x01;
inline constexpr uint8_t kGUIKeyControl = 0x11;
inline constexpr uint8_t kGUIKeyV = 0x56;

class IGUIInput {
 public:
  virtual ~IGUIInput() = default;
  // The pointer in window pixels (the GUI pass runs with the identity mouse transform).
  virtual Vec2 mousePosF() const = 0;
  virtual Point mousePos() const = 0;
  // Keyboard keys and mouse buttons by virtual-key code: down this frame, went down this
  // frame, went up this frame.
  virtual bool keyPressed(uint8_t code) const = 0;
  virtual bool keyJustPressed(uint8_t code) const = 0;
  virtual bool keyJustReleased(uint8_t code) const = 0;
  // The UTF-16 units typed during the last frame, Backspace 8 and Enter 13 among them.
  virtual String typedText() const = 0;
  virtual String clipboardText() const = 0;
  // The window's client size in pixels.
  virtual Point clientSize() const = 0;
  // The millisecond clock (monotonic, wraps at 2^32).
  virtual uint32_t milliseconds() const = 0;
};

// What a painter kept of its drawing from beginRecording to endRecording: for the engine's
// painter the 2D renderer's shapes and the glyphs their texts were drawn from.
struct GUIRecording {
  DrawList2D shapes;
  uint64_t glyphs = 0;  // the font component's glyph generation once recorded
};

// Shapes as the engine's 2D shape functions draw them, and text in a Font.
class IGUIPainter {
 public:
  virtual ~IGUIPainter() = default;

  // Rect::draw / RectF::draw.
  virtual void rect(const RectF& r, const Color& color) = 0;
  // Rect::draw with corner colours top-left, top-right, bottom-right, bottom-left.
  virtual void rectColors(const RectF& r, const Color (&colors)[4]) = 0;
  // Rect::drawFrame: from `inner` inside the edge to `outer` outside it.
  virtual void rectFrame(const RectF& r, double inner, double outer, const Color& color) = 0;
  // Rect::drawShadow.
  virtual void shadow(const RectF& r, const Vec2& offset, double blur, double spread,
                      const ColorF& color) = 0;
  // RoundRect::draw, RoundRect::drawFrame, RoundRect::drawTopRounded.
  virtual void roundRect(const RectF& r, double radius, const Color& color) = 0;
  virtual void roundRectFrame(const RectF& r, double radius, double inner, double outer,
                              const Color& color) = 0;
  virtual void roundRectTopRounded(const RectF& r, double radius, const Color& color) = 0;
  // Line::draw.
  virtual void line(const Vec2& begin, const Vec2& end, double thickness, const Color& color) = 0;
  // Quad::draw.
  virtual void quad(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3,
                    const Color& color) = 0;
  // The part `source` (texels) of the texture, drawn with the size `size` at `pos` in white;
  // `repeat` tiles the texture where `source` runs past it.
  virtual void texture(const Texture& texture, const RectF& source, const Vec2& size, bool repeat,
                       const Vec2& pos) = 0;

  // Font::height.
  virtual int32_t fontHeight(const Font& font) = 0;
  // Font::region at scale 1, moved by `offset`.
  virtual Rect textRegion(const Font& font, const String& text, const Point& offset) = 0;
  // Font::fit: how many leading units of `text` fit `width`.
  virtual size_t fitChars(const Font& font, const String& text, double width) = 0;
  // Texts and fonts measure again as they measured while this number stays and is not 0, so
  // a widget may keep what it measured. 0, the default, promises nothing.
  virtual uint64_t measureEpoch() { return 0; }
  // Font::draw at scale 1.
  virtual void text(const Font& font, const String& text, const Vec2& pos, const Color& color) = 0;

  // Recording: a painter that can keep what it draws fills `recording` from beginRecording to
  // endRecording (true when it holds all of it) and draws it again with replay, which is
  // false, drawing nothing, once the recording no longer stands for drawing the same calls
  // again. The defaults keep nothing, so every drawing goes through the calls above.
  virtual void beginRecording(GUIRecording& recording) { (void)recording; }
  virtual bool endRecording() { return false; }
  virtual bool replay(const GUIRecording& recording) {
    (void)recording;
    return false;
  }
};

// The backend in use: the engine's unless a test has installed its own.
IGUIInput& CurrentGUIInput();
IGUIPainter& CurrentGUIPainter();

// Installs fakes for its own lifetime (tests). Either may be null to keep the current one.
class ScopedGUIBackend {
 public:
  ScopedGUIBackend(IGUIInput* input, IGUIPainter* painter);
  ~ScopedGUIBackend();
  ScopedGUIBackend(const ScopedGUIBackend&) = delete;
  ScopedGUIBackend& operator=(const ScopedGUIBackend&) = delete;

 private:
  IGUIInput* previousInput_;
  IGUIPainter* previousPainter_;
};

// The pointer and left-button tests of Rect (pointer inside the half-open rectangle, taken in
// doubles), through the current input.
bool GUIMouseOver(const Rect& r);
bool GUILeftJustPressed(const Rect& r);
bool GUILeftPressed(const Rect& r);
bool GUILeftJustReleased(const Rect& r);
// The left button anywhere.
bool GUILeftDown();
bool GUILeftWentDown();
bool GUILeftWentUp();

}  // namespace qil
