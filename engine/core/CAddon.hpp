// The add-on component: add-ons by name in a hash map, shared with whoever registered them.
// Main thread only. Registering or unregistering from inside an add-on's update is allowed.
#pragma once

#include <memory>
#include <unordered_map>

#include "core/CAsset.hpp"
#include "core/IQuillonAddon.hpp"

namespace qil {

class CAddon final : public IQuillonAddon {
 public:
  bool update() override;
  bool registerAddon(std::shared_ptr<IAddon> addon) override;
  size_t unregister(const String& name) override;
  bool isRegistered(const String& name) const override;
  IAddon* get(const String& name) const override;

 private:
  std::unordered_map<String, std::shared_ptr<IAddon>, StringHash> addons_;
};

}  // namespace qil
