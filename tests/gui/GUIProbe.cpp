// A program on the real engine with a GUI window of its own: a button "Go" and a text field
// "Name" in a titled window at (20, 20). It prints "ready" once the window exists, "pushed"
// for every push of the button, "text <UTF-8>" whenever the field's text changes and
// "active 0|1" whenever its focus changes, so that a test driving it with xdotool can follow
// the widgets. A check box "Check" with one ticked item sits below them. Fonts have fixed metrics
// (22 pixels high, 10 per unit), so the widgets sit at known places: the button's content box (35,
// 63, 75, 26), the field's (35, 99, 162, 26). The graphics slots hold the real components, so the
// window shows what the GUI drew; with QIL_GUI_PROBE_SHOT=<path> the probe saves a PNG screenshot
// there after 30 frames (the check box at rest) and prints "shot". With QIL_GUI_PROBE_CURSOR
// set as well, the cursor is a custom picture instead (16 x 8: red left half, green right half,
// hot spot (4, 2)), and the screenshot is taken once the pointer has rested on (150, 60) for a
// few frames. With QIL_GUI_PROBE_PRINT set as well, the fonts are the engine's own, the GUI
// window stands at (20, 200), and the print overlay shows three printed lines at the top left
// and the text "QUEUED" centred on (360, 60) each frame. With QIL_GUI_PROBE_NEW_TEXT set as well
// (instead of the cursor and the print overlay), the fonts are the engine's own and a hidden
// second window "Error" holds a Japanese text in UmePlus P Gothic 9 that nothing drew before, as
// the editor's message windows do; after 30 frames it is shown at (20, 200) and a screenshot of
// its first frame is taken, after 60 another one to <shot>.later.png; the probe prints
// "message x y w h" (the window's rectangle) and then "shot". With QIL_GUI_PROBE_FRAMES set it
// prints "frame <n>" at the end of each frame, counting from 1, so that a test can wait for the
// frames that sample what it sent.
#include <cstdio>
#include <cstdlib>

#include "base/QuillonEngine.hpp"
#include "core/System.hpp"
#include "engine/DefaultComponents.hpp"
#include "engine/Entry.hpp"
#include "font/Font.hpp"
#include "graphics/CD3D11.hpp"
#include "graphics/CD3D11InputLayout.hpp"
#include "graphics/CD3D11Renderer2D.hpp"
#include "graphics/CD3D11Shader.hpp"
#include "graphics/CFullScreenTriangle.hpp"
#include "graphics/CTextureD3D11.hpp"
#include "graphics/D3D11SwapChain.hpp"
#include "graphics/Texture.hpp"
#include "gui/FixedMetricsFont.hpp"
#include "gui/GUI.hpp"
#include "gui/GUIText.hpp"
#include "gui/IQuillonApplicationUtility.hpp"
#include "image/Image.hpp"
#include "platform/IQuillonCursor.hpp"
#include "platform/Input.hpp"
#include "platform/Window.hpp"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void SayRect(const std::string& what, const qil::Rect& r) {
  Say(what + " " + std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.w) +
      " " + std::to_string(r.h));
}

// What the environment asks of the probe.
struct ProbeOptions {
  const char* shot = std::getenv("QIL_GUI_PROBE_SHOT");
  bool print = std::getenv("QIL_GUI_PROBE_PRINT") != nullptr;
  bool customCursor = std::getenv("QIL_GUI_PROBE_CURSOR") != nullptr;
  bool newText = std::getenv("QIL_GUI_PROBE_NEW_TEXT") != nullptr;
  bool countFrames = std::getenv("QIL_GUI_PROBE_FRAMES") != nullptr;
};

// The custom cursor: 16 x 8, red left half, green right half, hot spot (4, 2).
void UseCustomCursor() {
  qil::Image picture(16, 8, qil::Color(255, 0, 0));
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 8; x < 16; ++x) picture(x, y) = qil::Color(0, 255, 0);
  }
  qil::CursorStyle style;
  style.style = qil::CursorStyle::kCustom;
  style.region = std::make_shared<const qil::TextureRegion>(qil::Texture(picture).resized(16, 8));
  style.hotSpot = {4, 2};
  qil::QuillonEngine::Find<qil::IQuillonCursor>()->setStyle(style);
}

// The hidden "Error" window with a Japanese text nothing drew before.
void BuildMessage(qil::GUI& message) {
  qil::WidgetStyle style;
  style.font = qil::Font(9, qil::Typeface::UmePlusPGothic);
  message.setTitle(u"Error");
  // サポートされていないデータです。
  message.addln(u"Text", qil::GUIText::Create(u"\u30B5\u30DD\u30FC\u30C8\u3055\u308C\u3066"
                                              u"\u3044\u306A\u3044\u30C7\u30FC\u30BF\u3067"
                                              u"\u3059\u3002",
                                              style));
  message.setPos(20, 200);
  message.hide();
}

// The screenshots the options ask for, taken at their frames: `frame` counts the frames drawn,
// `rested` those the pointer has rested on (150, 60).
void TakeShots(const ProbeOptions& options, qil::GUI& message, int& frame, int& rested) {
  const char* shot = options.shot;
  if (options.customCursor) {
    rested = qil::Mouse::Pos() == qil::Point{150, 60} ? rested + 1 : 0;
    if (shot && rested == 5) {
      qil::ScreenCapture::RequestScreenshot(qil::FromUTF8(shot));
    } else if (shot && rested == 15) {
      Say("shot");
    }
  } else if (shot && options.newText) {
    if (++frame == 30) {
      message.show();
      SayRect("message", message.getRect());
      qil::ScreenCapture::RequestScreenshot(qil::FromUTF8(shot));
    } else if (frame == 60) {
      qil::ScreenCapture::RequestScreenshot(qil::FromUTF8(std::string(shot) + ".later.png"));
    } else if (frame == 70) {
      Say("shot");
    }
  } else if (shot && ++frame == 30) {
    qil::ScreenCapture::RequestScreenshot(qil::FromUTF8(shot));
  } else if (shot && frame == 40) {
    Say("shot");
  }
}

// Says what changed on the window's widgets this frame.
void ReportWidgets(qil::GUI& window, qil::String& text, bool& active) {
  if (window.button(u"Go").pushed()) Say("pushed");
  qil::GUITextFieldRef field = window.textField(u"Name");
  if (field.text() != text) {
    text = field.text();
    Say("text " + qil::ToUTF8(text));
  }
  if (field.active != active) {
    active = field.active;
    Say(std::string("active ") + (active ? "1" : "0"));
  }
}

void ProbeMain() {
  qil::Window::Resize({480, 360});
  const ProbeOptions options;
  qil::GUI window{qil::GUIStyle()};
  window.setPos(20, options.print ? 200 : 20);
  window.setTitle(u"Probe");
  window.addln(u"Go", qil::GUIButton::Create(u"Go"));
  window.addln(u"Name", qil::GUITextField::Create());
  window.addln(u"Check", qil::GUICheckBox::Create({u"One"}, {0}));
  SayRect("ready", window.getRect());
  if (options.customCursor) UseCustomCursor();
  auto* console = qil::QuillonEngine::Find<qil::IQuillonApplicationUtility>();
  if (options.print && console) {
    console->print(u"Printed line one\nline two\nand the current line");
  }
  qil::GUI message{qil::GUIStyle()};
  if (options.newText) BuildMessage(message);
  qil::String text;
  bool active = false;
  int frame = 0;
  int rested = 0;
  for (int drawn = 1; qil::System::Update(); ++drawn) {
    if (options.print && console) console->putText(u"QUEUED", qil::Vec2{360, 60}, true);
    TakeShots(options, message, frame, rested);
    ReportWidgets(window, text, active);
    if (options.countFrames) Say("frame " + std::to_string(drawn));
  }
  Say("end");
}

}  // namespace

void Main() {
  ProbeMain();
}

int main(int argc, char** argv) {
  qil::ComponentTable table = qil::DefaultComponentTable();
  using qil::ComponentSlot;
  using qil::MakeComponent;
  using qil::SlotIndex;
  table[SlotIndex(ComponentSlot::Graphics)] = MakeComponent<qil::CD3D11>;
  table[SlotIndex(ComponentSlot::Texture)] = MakeComponent<qil::CTextureD3D11>;
  table[SlotIndex(ComponentSlot::Shader)] = MakeComponent<qil::CD3D11Shader>;
  table[SlotIndex(ComponentSlot::InputLayout)] = MakeComponent<qil::CD3D11InputLayout>;
  table[SlotIndex(ComponentSlot::Renderer2D)] = MakeComponent<qil::CD3D11Renderer2D>;
  table[SlotIndex(ComponentSlot::FullScreenTriangle)] = MakeComponent<qil::CFullScreenTriangle>;
  if (!std::getenv("QIL_GUI_PROBE_PRINT") && !std::getenv("QIL_GUI_PROBE_NEW_TEXT")) {
    table[SlotIndex(ComponentSlot::Font)] = MakeComponent<qil::test::FixedMetricsFont>;
  }
  return qil::RunEngine(argc, argv, table, &ProbeMain);
}
