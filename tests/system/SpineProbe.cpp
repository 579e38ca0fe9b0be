// A test program on the real engine with a Main of its own: it reports on stdout, once per
// frame, the keys that went down or up, typed text and wheel steps, so that a test driving it
// with xdotool can check what the engine sampled. QIL_PROBE_MODE=fail-init makes the last
// start-up step fail instead; QIL_PROBE_MODE=exit-at-once returns from Main at once;
// QIL_PROBE_MODE=hold-splash waits 1.5 s before the first update.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/System.hpp"
#include "engine/DefaultComponents.hpp"
#include "engine/Entry.hpp"
#include "platform/Input.hpp"
#include "platform/Window.hpp"
#include "video/CEffect.hpp"

namespace {

class FailingEffect : public qil::CEffect {
 public:
  bool init() override { return false; }
};

bool gExitAtOnce = false;
bool gHoldSplash = false;

void ProbeMain() {
  if (gExitAtOnce) return;
  std::printf("main\n");
  std::fflush(stdout);
  // The splash stays up until the first update.
  if (gHoldSplash) qil::System::Sleep(1500);
  qil::Window::Resize({320, 240});
  std::printf("ready\n");
  std::fflush(stdout);
  // Keys of the key model: letters, generic and sided modifiers, Enter, Space, mouse buttons.
  const uint8_t codes[] = {0x41, 0x5A, 0x31, 0x10, 0x11, 0x12, 0xA0, 0xA1, 0xA2,
                           0xA3, 0x0D, 0x20, 0x25, 0x70, 0x01, 0x02, 0x04};
  while (qil::System::Update()) {
    for (uint8_t code : codes) {
      const qil::Key key{0, 0, code, 0};
      if (key.justPressed()) std::printf("down 0x%02X\n", code);
      if (key.justReleased()) std::printf("up 0x%02X\n", code);
    }
    const qil::String text = qil::Input::GetTypedText();
    if (!text.empty()) std::printf("text %s\n", qil::ToUTF8(text).c_str());
    if (const int32_t wheel = qil::Mouse::Wheel()) std::printf("wheel %d\n", wheel);
    std::fflush(stdout);
  }
  std::printf("end\n");
  std::fflush(stdout);
}

}  // namespace

void Main() {
  ProbeMain();
}

int main(int argc, char** argv) {
  qil::ComponentTable table = qil::DefaultComponentTable();
  const char* mode = std::getenv("QIL_PROBE_MODE");
  if (mode && std::strcmp(mode, "fail-init") == 0) {
    table[qil::SlotIndex(qil::ComponentSlot::Effect)] = qil::MakeComponent<FailingEffect>;
  }
  gExitAtOnce = mode && std::strcmp(mode, "exit-at-once") == 0;
  gHoldSplash = mode && std::strcmp(mode, "hold-splash") == 0;
  return qil::RunEngine(argc, argv, table, &ProbeMain);
}
