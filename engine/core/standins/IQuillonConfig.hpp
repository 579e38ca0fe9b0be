// Stand-in for the configuration component until the component itself is built: settings
// registered with a default and a validator, and no settings file (every key reads its
// default).
#pragma once

#include <functional>
#include <unordered_map>

#include "core/Component.hpp"
#include "text/String.hpp"

namespace qil {

class IQuillonConfig : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Config;
  using Validator = std::function<bool(const String&)>;

  virtual bool init() = 0;
  virtual String get(const String& key) = 0;
  virtual bool setString(const String& key, const String& text) = 0;
  // Keeps a first registration; calls `validator` with `defaultText` either way.
  virtual void registerSetting(const String& key, const String& defaultText,
                               Validator validator) = 0;
};

class StandInConfig : public IQuillonConfig {
 public:
  bool init() override { return true; }
  String get(const String& key) override {
    auto it = settings_.find(key);
    return it == settings_.end() ? String() : it->second.value;
  }
  bool setString(const String& key, const String& text) override {
    auto it = settings_.find(key);
    if (it == settings_.end()) return false;
    if (it->second.validator && !it->second.validator(text)) return false;
    it->second.value = text;
    return true;
  }
  void registerSetting(const String& key, const String& defaultText, Validator validator) override {
    settings_.try_emplace(key, Setting{defaultText, validator});
    if (validator) validator(defaultText);
  }

 private:
  struct Setting {
    String value;
    Validator validator;
  };
  std::unordered_map<String, Setting> settings_;
};

}  // namespace qil
