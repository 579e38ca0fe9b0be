// The asset component: groups of named assets in hash maps, each asset owned by the component.
// Main thread only. Unregistering from inside an asset's update is allowed: the asset is
// destroyed when the update pass ends.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "core/IQuillonAsset.hpp"

namespace qil {

// Hash of a String for the component's maps.
struct StringHash {
  size_t operator()(const String& text) const noexcept { return size_t(text.hash()); }
};

class CAsset final : public IQuillonAsset {
 public:
  void update() override;
  bool registerAsset(const String& group, const String& name, std::unique_ptr<IAsset> asset,
                     bool preload) override;
  IAsset* get(const String& group, const String& name) override;
  bool isRegistered(const String& group, const String& name) const override;
  bool preload(const String& group, const String& name) override;
  bool preloadByTag(const String& group, const String& tag) override;
  bool preloadGroup(const String& group) override;
  bool release(const String& group, const String& name) override;
  bool releaseByTag(const String& group, const String& tag) override;
  bool releaseGroup(const String& group) override;
  void unregister(const String& group, const String& name) override;
  void unregisterByTag(const String& group, const String& tag) override;
  void unregisterGroup(const String& group) override;

 private:
  using AssetGroup = std::unordered_map<String, std::unique_ptr<IAsset>, StringHash>;

  AssetGroup* findGroup(const String& group);
  // Removes the assets `remove` picks; during an update pass they are kept until it ends.
  template <class Pick>
  void removeWhere(AssetGroup& assets, Pick remove);

  std::unordered_map<String, AssetGroup, StringHash> groups_;
  bool updating_ = false;
  std::vector<std::unique_ptr<IAsset>> removedWhileUpdating_;
};

}  // namespace qil
