// The run-time loader: each way a library can fail (missing, not a library, a function missing,
// refused by its check), asked by eight threads at once, opens once, tells its sink once and is
// never retried; a file's open mode (functions bound on first call, symbols offered to all); the
// places a file is looked for; and the run path that finds modules in the build tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>  // dlsym(RTLD_DEFAULT): what the process's global scope offers
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "os/loader/RuntimeLibrary.hpp"
#include "support/TempDirectory.hpp"
#include "support/Together.hpp"

namespace qil::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = os::LoadFailure::Kind;

constexpr const char* kModule = QIL_LOADER_TEST_MODULE;  // exports qil_test_answer and _add
// The same, and qil_test_late, which calls a function defined nowhere.
constexpr const char* kLazyModule = QIL_LOADER_LAZY_MODULE;

struct TestFunctions {
  int (*answer)() = nullptr;
  int (*add)(int, int) = nullptr;
  int (*absent)() = nullptr;
};

std::atomic<int> gBinds{0};
std::atomic<int> gChecks{0};

void BindBoth(os::FunctionBinder& bind, TestFunctions& t) {
  ++gBinds;
  bind("qil_test_answer", t.answer);
  bind("qil_test_add", t.add);
}
void BindWithAbsent(os::FunctionBinder& bind, TestFunctions& t) {
  ++gBinds;
  bind("qil_test_answer", t.answer);
  bind("qil_test_absent", t.absent);
  bind("qil_test_add", t.add);
}
void BindOptionalAbsent(os::FunctionBinder& bind, TestFunctions& t) {
  ++gBinds;
  bind("qil_test_answer", t.answer);
  bind.optional("qil_test_absent", t.absent);
}
// The answer from the second file of the library.
void BindSecondFile(os::FunctionBinder& bind, TestFunctions& t) {
  ++gBinds;
  bind(1, "qil_test_answer", t.answer);
}

using Binding = void (*)(os::FunctionBinder&, TestFunctions&);

// A library, the functions bound from it and what loading it comes to: the table, or a failure
// of `kind` naming the library, the function and (a part of) the reason.
struct LoaderCase {
  const char* name;
  std::vector<os::LibraryFile> files;
  Binding bind;
  bool loads;
  Kind kind;
  std::string library;
  std::string function;
  std::string reason;
};

LoaderCase Loads(const char* name, std::vector<os::LibraryFile> files, Binding bind) {
  return {name, std::move(files), bind, true, {}, "", "", ""};
}
LoaderCase Fails(const char* name, std::vector<os::LibraryFile> files, Binding bind, Kind kind,
                 std::string library, std::string function, std::string reason) {
  return {name,
          std::move(files),
          bind,
          false,
          kind,
          std::move(library),
          std::move(function),
          std::move(reason)};
}

// Every outcome: `missing` is no file, `notALibrary` an empty one, `globalCopy` a copy of the
// module that no other case loads.
std::vector<LoaderCase> LoaderCases(const std::string& missing, const std::string& notALibrary,
                                    const std::string& globalCopy) {
  const std::string noSuchFile = "cannot open shared object file";
  const std::string notInstalled = "libqil-not-installed.so.0";
  return {
      Loads("Loads", {kModule}, BindBoth),
      Loads("OptionalFunctionAbsent", {kModule}, BindOptionalAbsent),
      Fails("MissingPath", {missing}, BindBoth, Kind::Open, missing, "", noSuchFile),
      Fails("MissingName", {notInstalled}, BindBoth, Kind::Open, notInstalled, "",
            notInstalled + ": cannot open shared object"),
      Fails("NotALibrary", {notALibrary}, BindBoth, Kind::Open, notALibrary, "", notALibrary),
      Fails("MissingFunction", {kModule}, BindWithAbsent, Kind::Function, kModule,
            "qil_test_absent", std::string(kModule) + " has no function qil_test_absent"),
      Fails("MissingFunctionOfSecondFile", {kModule, "libm.so.6"}, BindSecondFile, Kind::Function,
            "libm.so.6", "qil_test_answer", "libm.so.6 has no function qil_test_answer"),
      Fails("SecondFileMissing", {kModule, missing}, BindBoth, Kind::Open, missing, "", noSuchFile),
      Fails("Refused", {kModule}, BindBoth, Kind::Refused, kModule, "", "version 7"),
      // Bound as it opens (the default), a function defined nowhere fails the file; bound on
      // first call, the file opens, and the functions the table names work.
      Fails("UnresolvedFunctionBoundAtOpening", {kLazyModule}, BindBoth, Kind::Open, kLazyModule,
            "", "qil_test_unresolved"),
      Loads("UnresolvedFunctionBoundOnFirstCall",
            {os::LibraryFile(kLazyModule, os::OpenMode{.lazy = true})}, BindBoth),
      Loads("SymbolsOfferedToAll", {os::LibraryFile(globalCopy, os::OpenMode{.global = true})},
            BindBoth),
  };
}

// The table a case loads: its functions work, nobody was told anything, and only a file opened
// for all gives its functions to a look-up in the global scope.
void ExpectLoaded(const LoaderCase& c, os::RuntimeLibrary<TestFunctions>& library,
                  const TestFunctions* table, const std::vector<os::LoadFailure>& told) {
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->answer(), 42);
  EXPECT_EQ(library.failure(), nullptr);
  EXPECT_TRUE(told.empty());
  if (c.bind == BindOptionalAbsent) {
    EXPECT_EQ(table->absent, nullptr);
  }
  const bool global = c.files.back().mode().global;
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "qil_test_answer") == reinterpret_cast<void*>(table->answer),
            global);
}

// The failure of a case, told once; a library that turns up later is not looked at: the answer
// stays, and nobody is told again.
void ExpectFailedOnce(const LoaderCase& c, os::RuntimeLibrary<TestFunctions>& library,
                      const std::vector<os::LoadFailure>& told, const std::string& missing) {
  ASSERT_EQ(told.size(), 1u);
  const os::LoadFailure* failure = library.failure();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind, c.kind);
  EXPECT_EQ(failure->library, c.library);
  EXPECT_EQ(failure->function, c.function);
  EXPECT_THAT(failure->reason, HasSubstr(c.reason));
  EXPECT_EQ(told[0].reason, failure->reason);
  fs::copy_file(kModule, missing, fs::copy_options::overwrite_existing);
  EXPECT_EQ(library.get(), nullptr);
  EXPECT_EQ(library.failure(), failure);
  EXPECT_EQ(told.size(), 1u);
  EXPECT_LE(gBinds.load(), 1);
  fs::remove(missing);
}

// Asks a case's library from eight threads at once: all get the same answer, from one binding
// and at most one check (a refusal's included).
void AskFromEightThreads(const LoaderCase& c, const std::string& missing) {
  gBinds = 0;
  gChecks = 0;
  std::vector<os::LoadFailure> told;
  std::mutex toldMutex;
  os::RuntimeLibrary<TestFunctions> library(
      c.files, c.bind,
      [&](const os::LoadFailure& failure) {
        std::lock_guard<std::mutex> lock(toldMutex);
        told.push_back(failure);
      },
      [&](const TestFunctions&) -> std::string {
        ++gChecks;
        return c.kind == Kind::Refused ? "version 7, expected 1" : "";
      });
  std::vector<const TestFunctions*> seen(8);
  RunTogether(8, [&](int i) { seen[i] = library.get(); });
  for (const TestFunctions* table : seen) EXPECT_EQ(table, seen[0]);
  EXPECT_EQ(seen[0] != nullptr, c.loads);
  EXPECT_LE(gBinds.load(), 1);
  EXPECT_EQ(gChecks.load(), c.loads || c.kind == Kind::Refused ? 1 : 0);
  if (c.loads) {
    ExpectLoaded(c, library, seen[0], told);
  } else {
    ExpectFailedOnce(c, library, told, missing);
  }
}

TEST(RuntimeLibrary, EachOutcomeIsReachedOnceFromEightThreadsAndNeverRetried) {
  const TempDirectory scratch("qil-loader");
  const std::string missing = scratch.file("missing.so");
  const std::string notALibrary = scratch.file("empty.so");
  std::ofstream(notALibrary).flush();
  // A file of its own, so that no other case has loaded it already.
  const std::string globalCopy = scratch.file("global.so");
  fs::copy_file(kModule, globalCopy);
  for (const LoaderCase& c : LoaderCases(missing, notALibrary, globalCopy)) {
    SCOPED_TRACE(c.name);
    AskFromEightThreads(c, missing);
  }
}

TEST(RuntimeLibrary, TheFirstPlaceWithAFileIsOpenedAndABrokenOneIsNotPassedOver) {
  const TempDirectory scratch("qil-loader");
  const std::string missing = scratch.file("missing.so");
  const std::string broken = scratch.file("broken.so");
  std::ofstream(broken) << "not a library";
  struct Case {
    const char* name;
    os::LibraryFile file;
    bool loads;
    std::string failed;  // the place named by the failure
  };
  const Case cases[] = {
      {"MissingPathPassedOver", {missing, kModule}, true, ""},
      {"BareNameAfterMissingPath", {missing, "libm.so.6"}, false, "libm.so.6"},
      {"BrokenFileFailsTheLibrary", {broken, kModule}, false, broken},
      {"NoFileAnywhereNamesTheLast", {scratch.file("a.so"), missing}, false, missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::RuntimeLibrary<TestFunctions> library({c.file}, BindBoth);
    EXPECT_EQ(library.get() != nullptr, c.loads);
    if (!c.loads) {
      ASSERT_NE(library.failure(), nullptr);
      EXPECT_EQ(library.failure()->library, c.failed);
    }
  }
}

TEST(RuntimeLibrary, ARelativePlaceIsTakenFromTheWorkingFolderOfTheFirstUse) {
  const TempDirectory scratch("qil-loader");
  fs::copy_file(kModule, scratch.file("module.so"));
  const fs::path here = fs::current_path();
  os::RuntimeLibrary<TestFunctions> library({"./module.so"}, BindBoth);
  fs::current_path(scratch.file(""));
  const TestFunctions* table = library.get();
  fs::current_path(here);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->add(2, 3), 5);
}

TEST(ModuleFile, LooksBesideTheExecutableThenInItsInstallFolderThenOnTheRunPath) {
  const std::string folder = os::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder, fs::path(fs::read_symlink("/proc/self/exe")).parent_path().string());
  const std::string installed = (fs::path(folder).parent_path() / QIL_MODULE_INSTALL_DIR / "x.so")
                                    .lexically_normal()
                                    .string();
  EXPECT_THAT(
      os::ModuleFile("x.so").places(),
      ElementsAre(folder + "/x.so", installed, std::string(QIL_MODULE_BUILD_DIR) + "/x.so"));
  // The build tree's module folder, through the run path, holds this test's module.
  os::RuntimeLibrary<TestFunctions> library({os::ModuleFile(fs::path(kModule).filename().string())},
                                            BindBoth);
  ASSERT_NE(library.get(), nullptr) << library.failure()->reason;
  EXPECT_EQ(library.get()->answer(), 42);
}

TEST(RunPath, ReadFromTheELFFileWithTheOriginResolved) {
  const TempDirectory scratch("qil-loader");
  const std::string text = scratch.file("text");
  std::ofstream(text) << "#!/bin/sh\n";
  const std::string truncated = scratch.file("truncated");
  {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::string head(200, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    std::ofstream(truncated, std::ios::binary) << head;
  }
  struct Case {
    std::string path;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"/proc/self/exe", {QIL_MODULE_BUILD_DIR}},
      // The test module names "$ORIGIN/companions".
      {kModule, {fs::path(kModule).parent_path().string() + "/companions"}},
      {"/bin/true", {}},
      {text, {}},
      {truncated, {}},
      {scratch.file("absent"), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::RunPathOf(c.path), c.folders) << c.path;
  }
}

}  // namespace
}  // namespace qil::test
