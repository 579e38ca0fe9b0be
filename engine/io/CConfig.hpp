// CConfig: the configuration component. Thread use as IQuillonConfig says.
#pragma once

#include <memory>
#include <unordered_map>

#include "io/IQuillonConfig.hpp"

namespace qil {

class CConfig : public IQuillonConfig {
 public:
  // The settings file, relative to the current directory.
  static constexpr const char16_t* kPath = u"Engine/config.ini";

  bool init() override;
  String get(const String& key) override;
  bool setInt(const String& key, int32_t value) override;
  bool setDouble(const String& key, double value) override;
  bool setBool(const String& key, bool value) override;
  bool setString(const String& key, const String& value) override;
  void registerSetting(const String& key, const String& defaultValue,
                       SettingValidator validator) override;
  INIReader getINI() override;

 private:
  struct Setting {
    String value;
    SettingValidator validator;
  };
  std::unordered_map<String, Setting> settings_;
  std::unique_ptr<INIReader> ini_;
};

}  // namespace qil
