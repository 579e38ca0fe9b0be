// The add-on component: registration with init, the per-frame update that stops at the first
// failing add-on, and the log lines.
#include "core/CAddon.hpp"

#include <vector>

#include "base/Logger.hpp"

namespace qil {
namespace {

// Once-only ids of the add-on lines.
enum : uint32_t { kUpdateFailed = 0, kAlreadyRegistered = 1, kInitFailed = 2 };

}  // namespace

bool CAddon::update() {
  // An add-on may register or unregister others: walk a snapshot, skipping the removed ones.
  std::vector<std::pair<String, std::shared_ptr<IAddon>>> snapshot(addons_.begin(), addons_.end());
  for (const auto& [name, addon] : snapshot) {
    const auto current = addons_.find(name);
    if (current == addons_.end() || current->second != addon) continue;
    if (!addon->update()) {
      Logger::WriteOnce(LogLevel::Fail, kUpdateFailed,
                        u"アドオン: " + name + u" の処理に失敗しました。");
      return false;
    }
  }
  return true;
}

bool CAddon::registerAddon(std::shared_ptr<IAddon> addon) {
  if (!addon) return false;
  const String name = addon->name();
  if (addons_.contains(name)) {
    Logger::WriteOnce(LogLevel::Fail, kAlreadyRegistered,
                      u"アドオン: " + name + u" は既に登録されています。");
    return false;
  }
  if (!addon->init()) {
    Logger::WriteOnce(LogLevel::Fail, kInitFailed,
                      u"アドオン: " + name + u" の初期化に失敗しました。");
    return false;
  }
  addons_.emplace(name, std::move(addon));
  return true;
}

size_t CAddon::unregister(const String& name) {
  return addons_.erase(name);
}

bool CAddon::isRegistered(const String& name) const {
  return addons_.contains(name);
}

IAddon* CAddon::get(const String& name) const {
  const auto found = addons_.find(name);
  return found == addons_.end() ? nullptr : found->second.get();
}

}  // namespace qil
