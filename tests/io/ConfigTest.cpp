// CConfig: the settings registry with validators, and the engine settings file.
#include <gmock/gmock.h>

#include "IoTest.hpp"
#include "io/CConfig.hpp"
#include "text/Format.hpp"

namespace qil {
namespace {

using test::B;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test drives a new CConfig and watches three things: what a setter returns, what the
// validator wrote into a local variable, and the text `get` gives back. The registry tests never
// call `init`. The settings file tests do, and they put Engine/config.ini in the work folder
// first, because that is the current directory and the path is relative to it.
class ConfigTest : public test::IoTest {
 protected:
  // A validator in the way the logger writes one: an integer in lo..hi applied to `field`.
  static SettingValidator Range(int32_t lo, int32_t hi, int32_t& field,
                                std::vector<std::string>* calls = nullptr) {
    // The lambda holds a reference and a raw pointer to the test's locals, so those must outlive
    // every later set of the key. The text is recorded before parsing, so a rejected one is
    // recorded too.
    return [lo, hi, &field, calls](const String& text) {
      if (calls) calls->push_back(ToUTF8(text));
      const Optional<int32_t> value = ParseOpt<int32_t>(text);
      // Both bounds are inclusive, and a refusal leaves `field` as it was.
      if (!value.hasValue() || value.value() < lo || value.value() > hi) return false;
      field = value.value();
      return true;
    };
  }
  CConfig config;
};

TEST_F(ConfigTest, RegistrationAppliesTheDefault) {
  int32_t maxImageSize = 0;
  // Registration itself runs the validator on "256", which moves the variable from 0 to 256
  // without any set.
  config.registerSetting(u"Logger.MaxImageSize", u"256", Range(1, 8192, maxImageSize));
  EXPECT_EQ(maxImageSize, 256);
  EXPECT_EQ(config.get(u"Logger.MaxImageSize"), u"256");

  // 0 lies below the lower bound 1, so the refused set must change neither the variable nor the
  // stored text.
  EXPECT_FALSE(config.setInt(u"Logger.MaxImageSize", 0));
  EXPECT_EQ(maxImageSize, 256);
  EXPECT_EQ(config.get(u"Logger.MaxImageSize"), u"256");
  EXPECT_TRUE(config.setInt(u"Logger.MaxImageSize", 8192));
  EXPECT_EQ(maxImageSize, 8192);
  // The text is stored as given and not rewritten from the number: the validator reads 64, yet
  // `get` returns "0x40".
  EXPECT_TRUE(config.setString(u"Logger.MaxImageSize", u"0x40"));
  EXPECT_EQ(maxImageSize, 64);
  EXPECT_EQ(config.get(u"Logger.MaxImageSize"), u"0x40");
}

TEST_F(ConfigTest, UnregisteredKeysAndSetterTexts) {
  EXPECT_FALSE(config.setBool(u"Nobody.bThere", true));
  EXPECT_EQ(config.get(u"Nobody.bThere"), u"");

  std::vector<std::string> seen;
  config.registerSetting(u"Any.value", u"d", [&seen](const String& text) {
    seen.push_back(ToUTF8(text));
    return true;
  });
  EXPECT_TRUE(config.setBool(u"Any.value", false));
  EXPECT_TRUE(config.setDouble(u"Any.value", 2.0));
  // Doubles reach the validator as short text: 1.23456 is rounded to "1.235", and 2.0 above loses
  // its fraction.
  EXPECT_TRUE(config.setDouble(u"Any.value", 1.23456));
  EXPECT_TRUE(config.setInt(u"Any.value", -12));
  EXPECT_THAT(seen, ElementsAre("d", "false", "2", "1.235", "-12"));
  EXPECT_EQ(config.get(u"Any.value"), u"-12");

  config.registerSetting(u"Free.text", u"x", nullptr);  // no validator: every text goes
  EXPECT_TRUE(config.setString(u"Free.text", u"anything"));
  EXPECT_EQ(config.get(u"Free.text"), u"anything");
}

TEST_F(ConfigTest, SecondRegistrationKeepsTheFirstButCallsItsValidator) {
  int32_t first = 0;
  int32_t second = 0;
  std::vector<std::string> secondCalls;
  config.registerSetting(u"Logger.OutputLevel", u"1", Range(0, 2, first));
  // The second validator runs once, on its own default "2", while the stored text stays "1". Later
  // sets reach just the first validator.
  config.registerSetting(u"Logger.OutputLevel", u"2", Range(0, 2, second, &secondCalls));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_THAT(secondCalls, ElementsAre("2"));
  EXPECT_EQ(config.get(u"Logger.OutputLevel"), u"1");
  EXPECT_TRUE(config.setInt(u"Logger.OutputLevel", 0));
  EXPECT_EQ(first, 0);  // the first validator stays
  EXPECT_EQ(second, 2);
  EXPECT_THAT(secondCalls, ElementsAre("2"));

  // A rejected default is still the stored text.
  int32_t field = 5;
  config.registerSetting(u"Bad.default", u"999", Range(0, 10, field));
  EXPECT_EQ(config.get(u"Bad.default"), u"999");
  EXPECT_EQ(field, 5);
}

TEST_F(ConfigTest, NoSettingsFileGivesAnEmptyReader) {
  EXPECT_FALSE(config.getINI().isOpened());  // before init
  EXPECT_TRUE(config.init());
  const INIReader ini = config.getINI();
  EXPECT_FALSE(ini.isOpened());
  EXPECT_TRUE(ini.getOr(u"Window.bDisplaySplash", true));
  EXPECT_FALSE(ini.getOr(u"Sound.bIgnoreError", false));
  EXPECT_FALSE(ini.getOpt<uint32_t>(u"D3D11.uAdapterIndex").hasValue());
  // An absent settings file is no error, so `init` succeeds silently.
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ConfigTest, ReadsEngineConfigIni) {
  WriteFile(F("Engine/config.ini"),
            B("[Window]\nbDisplaySplash = false\n[D3D11]\nuAdapterIndex = 1\n"
              "eDriverType = warp\n"));
  EXPECT_TRUE(config.init());
  const INIReader ini = config.getINI();
  EXPECT_TRUE(ini.isOpened());
  // The fallback is the opposite of the file's value, so false can come only from the file.
  EXPECT_FALSE(ini.getOr(u"Window.bDisplaySplash", true));
  EXPECT_EQ(ini.getOpt<uint32_t>(u"D3D11.uAdapterIndex").valueOr(9u), 1u);
  EXPECT_NE(ini.getOr(u"D3D11.eDriverType", u""), u"WARP");  // only the exact text selects it
  EXPECT_EQ(monitor().volumeCount(), 0u);                    // read without monitoring
}

TEST_F(ConfigTest, BrokenSettingsFileLogsAndGivesDefaults) {
  WriteFile(F("Engine/config.ini"), B("[Window]\nbDisplaySplash\n"));
  EXPECT_TRUE(config.init());
  EXPECT_TRUE(config.getINI().getOr(u"Window.bDisplaySplash", true));
  EXPECT_THAT(logged(), ElementsAre(Message(msg::INIReader6, String(u"Engine/config.ini"), 2u),
                                    Message(msg::INIReader2, String(u"Engine/config.ini"))));
}

}  // namespace
}  // namespace qil
