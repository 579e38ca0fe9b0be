// Shared helpers of the io tests: a fresh temporary folder per test that also holds the
// user's cache, data (trash) and temporary folders, byte helpers, and the capturing logger.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "io/CFileMonitor.hpp"
#include "io/FileSystem.hpp"
#include "support/CapturingLogger.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TempDirectory.hpp"
#include "text/String.hpp"

namespace qil::test {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

inline Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The text after the UTF-8 byte order mark, as the writers put it at the start of a file.
inline Bytes WithBOM(const std::string& text) {
  Bytes bytes = B({0xEF, 0xBB, 0xBF});
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline ComponentTable IoComponents() {
  ComponentTable table{};
  table[SlotIndex(ComponentSlot::FileMonitor)] = [] { return MakeComponent<CFileMonitor>(); };
  return table;
}

// Each test runs in its own folder: XDG_CACHE_HOME, XDG_DATA_HOME and TMPDIR point inside
// it, and the current directory is it. An engine with the capturing logger and the file
// monitor is up.
class IoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    previous_ = std::filesystem::current_path();
    for (const char* sub : {"cache", "data", "tmp", "work"}) {
      std::filesystem::create_directories(root_ / sub);
    }
    cacheHome_.emplace("XDG_CACHE_HOME", (root_ / "cache").string());
    dataHome_.emplace("XDG_DATA_HOME", (root_ / "data").string());
    tmp_.emplace("TMPDIR", (root_ / "tmp").string());
    std::filesystem::current_path(root_ / "work");
    EngineResource::ForgetCacheDirectoryForTest();
    ASSERT_TRUE(monitor().init());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    tmp_.reset();
    dataHome_.reset();
    cacheHome_.reset();
    EngineResource::ForgetCacheDirectoryForTest();
  }

  // A path inside the test's work folder, as the engine's String.
  String P(const std::string& relative) const {
    return FromUTF8((root_ / "work" / relative).string());
  }
  std::filesystem::path F(const std::string& relative) const { return root_ / "work" / relative; }
  const std::filesystem::path& root() const { return root_; }
  std::vector<std::string> logged() { return engine_.logger().utf8Texts(); }
  void clearLog() { engine_.logger().clear(); }
  template <uint32_t Id, uint32_t Placeholders, class... Args>
  static std::string Message(MessageId<Id, Placeholders> id, const Args&... args) {
    return ToUTF8(Logger::FormatMessage(id, args...));
  }

  CFileMonitor& monitor() {
    return *static_cast<CFileMonitor*>(engine_.engine().get<IQuillonFileMonitor>());
  }

  LoggerEngine engine_{IoComponents()};

 private:
  const TempDirectory folder_{"qil-io"};
  const std::filesystem::path root_ = folder_.path();
  std::filesystem::path previous_;
  std::optional<ScopedEnv> cacheHome_, dataHome_, tmp_;
};

}  // namespace qil::test
