// The GUI's input on the engine's input, window and clipboard components.
#include "base/QuillonEngine.hpp"
#include "gui/EngineGUIBackend.hpp"
#include "platform/Clipboard.hpp"
#include "platform/IQuillonClipboard.hpp"
#include "platform/Input.hpp"
#include "platform/Window.hpp"
#include "text/Time.hpp"

namespace qil {
namespace {

// Answers the GUI's input queries from the engine's components, looking up the needed one on each
// call. Where it is absent the answer is idle: a zero position or size, no key activity, empty
// text. The clock is read without such a check.
template <class I>
bool Has() {
  return QuillonEngine::Find<I>() != nullptr;
}

// The code goes into the third field and the rest stay 0, so the left button, 0x01, becomes Key{0,
// 0, 1, 0}.
Key KeyOf(uint8_t code) {
  return Key{0, 0, code, 0};
}

}  // namespace

Vec2 EngineGUIInput::mousePosF() const {
  return Has<IQuillonInput>() ? Mouse::PosF() : Vec2{};
}
Point EngineGUIInput::mousePos() const {
  return Has<IQuillonInput>() ? Mouse::Pos() : Point{};
}

bool EngineGUIInput::keyPressed(uint8_t code) const {
  // The && stops here without an input component, so the key's state is not asked for.
  return Has<IQuillonInput>() && KeyOf(code).pressed();
}
bool EngineGUIInput::keyJustPressed(uint8_t code) const {
  return Has<IQuillonInput>() && KeyOf(code).justPressed();
}
bool EngineGUIInput::keyJustReleased(uint8_t code) const {
  return Has<IQuillonInput>() && KeyOf(code).justReleased();
}

String EngineGUIInput::typedText() const {
  return Has<IQuillonInput>() ? Input::GetTypedText() : String();
}

String EngineGUIInput::clipboardText() const {
  return Has<IQuillonClipboard>() ? Clipboard::GetText() : String();
}

Point EngineGUIInput::clientSize() const {
  return Has<IQuillonWindow>() ? Window::Size() : Point{};
}

uint32_t EngineGUIInput::milliseconds() const {
  return Time::Milliseconds();
}

}  // namespace qil
