// The asset component (slot 48): application assets kept in named groups, loaded on demand or
// ahead of time, released and unregistered by name, tag or group, and updated once per frame.
// Main thread only. The component owns every registered asset and destroys it when it is
// unregistered or when the component goes.
#pragma once

#include <memory>

#include "base/Component.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"

namespace qil {

// One asset of the application.
class IAsset {
 public:
  virtual ~IAsset() = default;
  // Loads what the asset needs (again when called again); false when it cannot be used.
  virtual bool preload() = 0;
  virtual void update() = 0;
  virtual bool release() = 0;
  virtual const Array<String>& tags() const = 0;
};

class IQuillonAsset : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Asset;

  // IAsset::update of every asset of every group.
  virtual void update() = 0;
  // A name already in the group is refused and the asset is not taken (it is destroyed with
  // the caller's pointer). With `preload`, the result is the asset's preload.
  virtual bool registerAsset(const String& group, const String& name, std::unique_ptr<IAsset> asset,
                             bool preload) = 0;
  // Preloads the asset and returns it when that succeeds; null otherwise.
  virtual IAsset* get(const String& group, const String& name) = 0;
  virtual bool isRegistered(const String& group, const String& name) const = 0;
  // Every matching asset is called; one false makes the result false.
  virtual bool preload(const String& group, const String& name) = 0;
  virtual bool preloadByTag(const String& group, const String& tag) = 0;
  virtual bool preloadGroup(const String& group) = 0;
  virtual bool release(const String& group, const String& name) = 0;
  virtual bool releaseByTag(const String& group, const String& tag) = 0;
  virtual bool releaseGroup(const String& group) = 0;
  virtual void unregister(const String& group, const String& name) = 0;
  virtual void unregisterByTag(const String& group, const String& tag) = 0;
  // Empties the group; the group itself stays registered.
  virtual void unregisterGroup(const String& group) = 0;
};

}  // namespace qil
