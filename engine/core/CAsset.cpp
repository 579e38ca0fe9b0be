// The asset component: registration, loading, releasing and unregistering by name, tag and
// group, with the registry's log lines.
#include "core/CAsset.hpp"

#include <algorithm>

#include "base/Logger.hpp"

namespace qil {
namespace {

// Once-only ids of the fail lines: unknown group, then unknown asset.
enum : uint32_t {
  kGetGroup = 0,
  kGetAsset = 1,
  kPreloadGroup = 2,
  kPreloadAsset = 3,
  kPreloadByTagGroup = 4,
  kPreloadGroupGroup = 5,
  kReleaseGroup = 6,
  kReleaseAsset = 7,
  kReleaseByTagGroup = 8,
  kReleaseGroupGroup = 9,
};

// The group endings follow the bare group name. The endings for a missing asset are passed at the
// call and start with を, because the quoted asset name comes before them.
constexpr const char16_t* kGetEnding = u" のアセットを取得しようとしました。";
constexpr const char16_t* kPreloadEnding = u" のアセットをプリロードしようとしました。";
constexpr const char16_t* kReleaseEnding = u" のアセットをリリースしようとしました。";
constexpr const char16_t* kUnregisterEnding = u" のアセットを登録解除しようとしました。";

String UnknownGroup(const String& group, const char16_t* ending) {
  return u"登録されていないアセットグループ " + group + ending;
}

String UnknownAsset(const String& group, const String& name, const char16_t* ending) {
  return u"登録されていない " + group + u" アセット \"" + name + u"\" " + ending;
}

// Callers build the text first, so a lookup that keeps failing pays for the string each time, even
// once its id has been used.
void FailOnce(uint32_t id, const String& text) {
  Logger::WriteOnce(LogLevel::Fail, id, text);
}

bool HasTag(const IAsset& asset, const String& tag) {
  const Array<String>& tags = asset.tags();
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace

// Unlike groups_[group], this creates nothing for an unknown name. The pointer survives the adding
// of other groups, since an unordered_map does not move its elements on a rehash.
CAsset::AssetGroup* CAsset::findGroup(const String& group) {
  const auto found = groups_.find(group);
  return found == groups_.end() ? nullptr : &found->second;
}

void CAsset::update() {
  // Assets may register or unregister others from their update: walk a snapshot.
  std::vector<IAsset*> assets;
  // An asset registered during the pass is not in this list, so its first update comes with the
  // next pass.
  for (auto& [groupName, group] : groups_) {
    for (auto& [name, asset] : group) assets.push_back(asset.get());
  }
  updating_ = true;
  // The raw pointers stay valid because removeWhere parks unregistered assets in
  // removedWhileUpdating_ while updating_ is set. With A, B and C in the list, if A unregisters B,
  // then B is still alive but skipped, and C is updated.
  for (IAsset* asset : assets) {
    const bool removed = std::any_of(removedWhileUpdating_.begin(), removedWhileUpdating_.end(),
                                     [asset](const auto& r) { return r.get() == asset; });
    if (!removed) asset->update();
  }
  // Reset before the parked assets are destroyed, so that a destructor which unregisters another
  // asset erases it directly instead of appending to the vector being cleared.
  updating_ = false;
  removedWhileUpdating_.clear();
}

bool CAsset::registerAsset(const String& group, const String& name, std::unique_ptr<IAsset> asset,
                           bool preload) {
  // Creates the group on first use. The group stays even when the registration is refused below.
  AssetGroup& assets = groups_[group];
  if (assets.contains(name)) {
    Logger::Write(LogLevel::Fail, group + u" アセット名 \"" + name +
                                      u"\" はすでに登録されています。違う名前を使用してください。");
    return false;
  }
  if (!asset) return false;
  // Taken before the move empties the pointer; the asset itself stays at the same heap address.
  IAsset& stored = *asset;
  assets.emplace(name, std::move(asset));
  // A failed preload returns false but leaves the asset registered. Registering the name again
  // would hit the duplicate branch, so a retry has to go through preload() or get().
  return preload ? stored.preload() : true;
}

IAsset* CAsset::get(const String& group, const String& name) {
  AssetGroup* assets = findGroup(group);
  if (!assets) {
    FailOnce(kGetGroup, UnknownGroup(group, kGetEnding));
    return nullptr;
  }
  const auto found = assets->find(name);
  if (found == assets->end()) {
    FailOnce(kGetAsset, UnknownAsset(group, name, u"を取得しようとしました。"));
    return nullptr;
  }
  IAsset* asset = found->second.get();
  // Preloading is requested on each get(), so an asset registered without it is loaded on first
  // use. Null can therefore also mean a registered asset that failed to load.
  return asset->preload() ? asset : nullptr;
}

// Searches the map itself because findGroup is not const, and logs nothing, so it can be used to
// probe for a name.
bool CAsset::isRegistered(const String& group, const String& name) const {
  const auto found = groups_.find(group);
  return found != groups_.end() && found->second.contains(name);
}

bool CAsset::preload(const String& group, const String& name) {
  AssetGroup* assets = findGroup(group);
  if (!assets) {
    FailOnce(kPreloadGroup, UnknownGroup(group, kPreloadEnding));
    return false;
  }
  const auto found = assets->find(name);
  if (found == assets->end()) {
    FailOnce(kPreloadAsset, UnknownAsset(group, name, u"をプリロードしようとしました。"));
    return false;
  }
  return found->second->preload();
}

bool CAsset::preloadByTag(const String& group, const String& tag) {
  AssetGroup* assets = findGroup(group);
  if (!assets) {
    FailOnce(kPreloadByTagGroup, UnknownGroup(group, kPreloadEnding));
    return false;
  }
  // A failure lowers the result but does not end the walk, so the remaining matches are still
  // tried. When no asset has the tag the result is true.
  bool all = true;
  for (auto& [name, asset] : *assets) {
    for (const String& t : asset->tags()) {
      if (t == tag && !asset->preload()) all = false;
    }
  }
  return all;
}

bool CAsset::preloadGroup(const String& group) {
  AssetGroup* assets = findGroup(group);
  if (!assets) {
    FailOnce(kPreloadGroupGroup, UnknownGroup(group, kPreloadEnding));
    return false;
  }
  bool all = true;
  // This walks the live map, not a snapshot as update() does, so an asset's preload() must not
  // register or unregister assets in this group.
  for (auto& [name, asset] : *assets) {
    if (!asset->preload()) all = false;
  }
  return all;
}

bool CAsset::release(const String& group, const String& name) {
  AssetGroup* assets = findGroup(group);
  if (!assets) {
    FailOnce(kReleaseGroup, UnknownGroup(group, kReleaseEnding));
    return false;
  }
  const auto found = assets->find(name);
  if (found == assets->end()) {
    FailOnce(kReleaseAsset, UnknownAsset(group, name, u"をリリースしようとしました。"));
    return false;
  }
  // Only the asset's own release() runs; the entry stays in the group, and a later get() asks it
  // to preload again.
  return found->second->release();
}

bool CAsset::releaseByTag(const String& group, const String& tag) {
  AssetGroup* assets = findGroup(group);
  if (!assets) {
    FailOnce(kReleaseByTagGroup, UnknownGroup(group, kReleaseEnding));
    return false;
  }
  bool all = true;
  for (auto& [name, asset] : *assets) {
    for (const String& t : asset->tags()) {
      if (t == tag && !asset->release()) all = false;
    }
  }
  return all;
}

bool CAsset::releaseGroup(const String& group) {
  AssetGroup* assets = findGroup(group);
  if (!assets) {
    FailOnce(kReleaseGroupGroup, UnknownGroup(group, kReleaseEnding));
    return false;
  }
  bool all = true;
  for (auto& [name, asset] : *assets) {
    if (!asset->release()) all = false;
  }
  return all;
}

template <class Pick>
void CAsset::removeWhere(AssetGroup& assets, Pick remove) {
  // erase() returns the next element, so the iterator is advanced by hand only for assets that are
  // kept.
  for (auto it = assets.begin(); it != assets.end();) {
    if (!remove(it->first, *it->second)) {
      ++it;
      continue;
    }
    // The unique_ptr is moved out before the erase, which then drops an empty one. Outside an
    // update pass the erase destroys the asset at once.
    if (updating_) removedWhileUpdating_.push_back(std::move(it->second));
    it = assets.erase(it);
  }
}

void CAsset::unregister(const String& group, const String& name) {
  AssetGroup* assets = findGroup(group);
  if (!assets) {
    Logger::Write(LogLevel::Warning, UnknownGroup(group, kUnregisterEnding));
    return;
  }
  if (!assets->contains(name)) {
    Logger::Write(LogLevel::Warning, UnknownAsset(group, name, u"を登録解除しようとしました。"));
    return;
  }
  // Names are unique within a group, so at most one asset goes. A plain erase by name would
  // destroy an asset that update() may still be running.
  removeWhere(*assets, [&name](const String& n, const IAsset&) { return n == name; });
}

void CAsset::unregisterByTag(const String& group, const String& tag) {
  AssetGroup* assets = findGroup(group);
  if (!assets) {
    Logger::Write(LogLevel::Warning, UnknownGroup(group, kUnregisterEnding));
    return;
  }
  removeWhere(*assets, [&tag](const String&, const IAsset& asset) { return HasTag(asset, tag); });
}

void CAsset::unregisterGroup(const String& group) {
  AssetGroup* assets = findGroup(group);
  if (!assets) {
    Logger::Write(LogLevel::Warning, UnknownGroup(group, kUnregisterEnding));
    return;
  }
  // The emptied group stays in groups_, so a later get() reports an unknown asset, not an unknown
  // group.
  removeWhere(*assets, [](const String&, const IAsset&) { return true; });
}

}  // namespace qil
