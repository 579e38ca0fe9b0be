// Scratch directories of tests in the temporary folder, the one helper every test makes its
// folders with. Test code only.
#pragma once

#include <sys/types.h>

#include <string>

namespace qil::test {

// The temporary folder: $TMPDIR, else /tmp.
std::string TemporaryFolder();

// A fresh directory in the temporary folder, "<name>-" and six characters, removed with
// everything in it at the end. `name` holds no "/". path() is empty when it could not be made.
// A function-local static one is the folder of the whole program, removed as the program ends
// through exit (a libFuzzer target's end too). Only the process that made it removes it: a
// forked child that ends through exit leaves it to its parent.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& name);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  pid_t owner_ = 0;  // the process that made it
};

// A fresh TempDirectory made the working directory for the object's life; the previous
// working directory comes back and the directory is removed at the end.
class TempWorkingDirectory {
 public:
  explicit TempWorkingDirectory(const std::string& name = "qil-core");
  ~TempWorkingDirectory();
  TempWorkingDirectory(const TempWorkingDirectory&) = delete;
  TempWorkingDirectory& operator=(const TempWorkingDirectory&) = delete;

  // Empty when the directory could not be made or entered.
  const std::string& path() const { return path_; }

 private:
  TempDirectory directory_;
  std::string path_;
  std::string previous_;
};

}  // namespace qil::test
