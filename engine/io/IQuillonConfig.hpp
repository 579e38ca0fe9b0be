// The configuration component (slot 1): the reader of the optional engine settings file
// "Engine/config.ini", and a registry of named settings that components register with a
// default text and a validator that checks a proposed text and applies it.
// Registration, init and the file's reads happen on the window thread during start-up;
// the setters and get on the main thread afterwards. Nothing is locked.
#pragma once

#include <functional>

#include "base/Component.hpp"
#include "io/INIReader.hpp"
#include "text/String.hpp"

namespace qil {

// Parses the proposed text, checks it, applies it to its component and answers true; or
// answers false and changes nothing.
using SettingValidator = std::function<bool(const String&)>;

class IQuillonConfig : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Config;

  // Opens "Engine/config.ini" (relative to the current directory) when it exists, without
  // change monitoring; otherwise an empty reader. Cannot fail.
  virtual bool init() = 0;
  // The setting's value text; "" for a key nobody registered.
  virtual String get(const String& key) = 0;
  // setString with the decimal text.
  virtual bool setInt(const String& key, int32_t value) = 0;
  // setString with 3 decimals ("nan", "inf", "-inf").
  virtual bool setDouble(const String& key, double value) = 0;
  // setString with "true" / "false".
  virtual bool setBool(const String& key, bool value) = 0;
  // False for an unregistered key, or when the validator refuses (the value stays).
  virtual bool setString(const String& key, const String& value) = 0;
  // The first registration of a key wins; the given validator is always called once with
  // the given default, its answer ignored.
  virtual void registerSetting(const String& key, const String& defaultValue,
                               SettingValidator validator) = 0;
  // The reader of "Engine/config.ini"; an empty reader before init.
  virtual INIReader getINI() = 0;
};

}  // namespace qil
