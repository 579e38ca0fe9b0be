// Asset and add-on components that hold nothing, for test engines whose frame loop must run
// without the real registries.
#pragma once

#include "core/IQuillonAddon.hpp"
#include "core/IQuillonAsset.hpp"

namespace qil {

// Answers each request as an empty registry would: updates do nothing, registrations and loads are
// refused, and lookups find nothing. Callers must therefore cope with false and null results.
class NullAsset : public IQuillonAsset {
 public:
  void update() override {}
  // The asset arrives by value, so ownership has already passed in: it is destroyed with the
  // parameter although registration is refused, and the caller cannot use it afterwards.
  bool registerAsset(const String&, const String&, std::unique_ptr<IAsset>, bool) override {
    return false;
  }
  IAsset* get(const String&, const String&) override { return nullptr; }
  bool isRegistered(const String&, const String&) const override { return false; }
  bool preload(const String&, const String&) override { return false; }
  bool preloadByTag(const String&, const String&) override { return false; }
  bool preloadGroup(const String&) override { return false; }
  bool release(const String&, const String&) override { return false; }
  bool releaseByTag(const String&, const String&) override { return false; }
  bool releaseGroup(const String&) override { return false; }
  void unregister(const String&, const String&) override {}
  void unregisterByTag(const String&, const String&) override {}
  void unregisterGroup(const String&) override {}
};

// Only update() reports success, so a frame loop that checks it carries on; registering is refused
// and unregistering removes 0 add-ons.
class NullAddon : public IQuillonAddon {
 public:
  bool update() override { return true; }
  bool registerAddon(std::shared_ptr<IAddon>) override { return false; }
  size_t unregister(const String&) override { return 0; }
  bool isRegistered(const String&) const override { return false; }
  IAddon* get(const String&) const override { return nullptr; }
};

}  // namespace qil
