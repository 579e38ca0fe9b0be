// The add-on component (slot 50): application add-ons kept by name, initialised when they are
// registered and updated once per frame; a failing add-on ends the frame loop.
// Main thread only. Add-ons are shared: the caller may keep its own pointer.
#pragma once

#include <cstddef>
#include <memory>

#include "base/Component.hpp"
#include "text/String.hpp"

namespace qil {

// One add-on of the application.
class IAddon {
 public:
  virtual ~IAddon() = default;
  virtual String name() const = 0;
  virtual bool init() = 0;
  // False ends the frame loop.
  virtual bool update() = 0;
};

class IQuillonAddon : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Addon;

  // IAddon::update of each add-on until the first false, which is logged and returned.
  virtual bool update() = 0;
  // False for a null add-on, a name already registered or a failing IAddon::init.
  virtual bool registerAddon(std::shared_ptr<IAddon> addon) = 0;
  // How many add-ons were removed (0 or 1).
  virtual size_t unregister(const String& name) = 0;
  virtual bool isRegistered(const String& name) const = 0;
  virtual IAddon* get(const String& name) const = 0;
};

}  // namespace qil
