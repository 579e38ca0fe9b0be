// CConfig: settings registry and the engine settings file.
#include "io/CConfig.hpp"

#include "io/FileSystem.hpp"
#include "text/Format.hpp"

namespace qil {

// Holds named string settings in a map and, separately, the INI file loaded at init, or an empty
// reader when the file does not exist. The typed setters turn their value into text and go through
// setString, which accepts only registered keys.
bool CConfig::init() {
  if (FileSystem::Exists(kPath)) {
    ini_ = std::make_unique<INIReader>(kPath, false);
  } else {
    ini_ = std::make_unique<INIReader>();
  }
  return true;
}

String CConfig::get(const String& key) {
  auto it = settings_.find(key);
  return it == settings_.end() ? String() : it->second.value;
}

bool CConfig::setInt(const String& key, int32_t value) {
  return setString(key, Format(value));
}

bool CConfig::setDouble(const String& key, double value) {
  return setString(key, ToString(value, 3));
}

bool CConfig::setBool(const String& key, bool value) {
  return setString(key, value ? u"true" : u"false");
}

bool CConfig::setString(const String& key, const String& value) {
  auto it = settings_.find(key);
  if (it == settings_.end()) {
    return false;
  }
  // Runs before the assignment, so a refused value leaves the old one in place. A setting without
  // a validator takes any text.
  if (it->second.validator && !it->second.validator(value)) {
    return false;
  }
  it->second.value = value;
  return true;
}

void CConfig::registerSetting(const String& key, const String& defaultValue,
                              SettingValidator validator) {
  // try_emplace keeps the current value and validator of a key that is already registered.
  settings_.try_emplace(key, Setting{defaultValue, validator});
  if (validator) {
    validator(defaultValue);
  }
}

INIReader CConfig::getINI() {
  return ini_ ? *ini_ : INIReader();
}

}  // namespace qil
