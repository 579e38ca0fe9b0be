// The component convention: every engine component is an abstract interface derived from
// IQuillonComponent (virtual destructor first), owned by one slot of the QuillonEngine table.
// Each interface names its slot in `kSlot`; the engine hands components out by that number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qil {

// The 51 slots, in creation order (destruction runs the other way).
enum class ComponentSlot : uint32_t {
  CommandLine = 0,
  Config,
  Logger,
  System,
  Splash,
  FileMonitor,
  SIMD,
  GDIPlus,
  ObjectDetection,
  QR,
  SoundTouch = 10,
  MF,
  MP3,
  FFT,
  Internet,
  Network,
  Midi,
  Window,
  Notifier,
  MessageBox,
  Clipboard = 20,
  Dragdrop,
  Dialog,
  Profiler,
  IME,
  Input,
  KinectV1,
  KinectV2,
  TobiiEyeX,
  Sound,
  MediaPlayer = 30,
  Graphics,
  Texture,
  Shader,
  InputLayout,
  Renderer2D,
  FullScreenTriangle,
  Font,
  GUI,
  Cursor,
  Webcam = 40,
  Mesh,
  Primitive,
  Model,
  DeferredRenderer,
  ForwardRenderer,
  PostEffect,
  Effect,
  Asset,
  ApplicationUtility,
  Addon = 50,
};

inline constexpr size_t kComponentCount = 51;

constexpr size_t SlotIndex(ComponentSlot slot) {
  return static_cast<size_t>(slot);
}

// Base of every component interface. Constructors only set initial values (they run before
// QuillonEngine::instance is published and must not reach other components or log); work
// that can fail belongs in the interface's `init`. No exception leaves a component.
class IQuillonComponent {
 public:
  virtual ~IQuillonComponent() = default;

 protected:
  IQuillonComponent() = default;
  IQuillonComponent(const IQuillonComponent&) = delete;
  IQuillonComponent& operator=(const IQuillonComponent&) = delete;
};

}  // namespace qil
