// The engine object: owns the 51 components of the table and publishes itself through
// QuillonEngine::instance for every public function, handle and the window procedure.
// Built and destroyed on the window thread by the process entry; read from any thread.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "base/Component.hpp"

namespace qil {

// Creates one component (value-initialised, then constructed); null leaves the slot empty.
using ComponentFactory = std::function<std::unique_ptr<IQuillonComponent>()>;
// One factory per slot. The full table of real components is DefaultComponentTable()
// (engine/DefaultComponents.hpp); tests build engines from partial tables.
using ComponentTable = std::array<ComponentFactory, kComponentCount>;

template <class T>
std::unique_ptr<IQuillonComponent> MakeComponent() {
  return std::unique_ptr<IQuillonComponent>(new T());
}

class QuillonEngine {
 public:
  // Runs the factories for slots 0..50 in order, then publishes `instance`.
  explicit QuillonEngine(const ComponentTable& table);
  // Destroys slots 50..0, each while the lower ones still exist and `instance` is set;
  // `instance` becomes null after slot 0.
  ~QuillonEngine();
  QuillonEngine(const QuillonEngine&) = delete;
  QuillonEngine& operator=(const QuillonEngine&) = delete;

  // Null before the constructor has finished and after the destructor.
  static inline QuillonEngine* instance = nullptr;

  // The component of interface I (I::kSlot), or null when its slot is empty.
  template <class I>
  I* get() const {
    return static_cast<I*>(slots_[SlotIndex(I::kSlot)].get());
  }
  IQuillonComponent* component(ComponentSlot slot) const { return slots_[SlotIndex(slot)].get(); }

  // The component of interface I of the published engine; null before the engine exists,
  // after it is gone, and when the slot is empty.
  template <class I>
  static I* Find() {
    QuillonEngine* engine = instance;
    return engine ? engine->get<I>() : nullptr;
  }

 private:
  std::array<std::unique_ptr<IQuillonComponent>, kComponentCount> slots_;
};

}  // namespace qil
