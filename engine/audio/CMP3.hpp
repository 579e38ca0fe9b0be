// The MP3 component on libmpg123, loaded at run time once per library (its outcome kept for
// every component on it; the process's own library is opened by the first init): a length pass over
// the reader (scan), then a feed pass that decodes into a clip of that length. Nothing but a
// successful start is logged; every failure gives the empty clip.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/IQuillonMP3.hpp"
#include "os/loader/RuntimeLibrary.hpp"

namespace qil {

class CMP3 : public IQuillonMP3 {
 public:
  static constexpr const char* kLibraryName = "libmpg123.so.0";
  // libmpg123's functions (CMP3.cpp), and the library that fills them.
  struct Functions;
  using Library = os::RuntimeLibrary<Functions>;

  // libmpg123 at `place` (a name for the system's search, or a path); a failure to use it is
  // named once on stderr and never in the engine's log.
  static std::shared_ptr<Library> MakeLibrary(std::string place);

  // On the process's libmpg123 (kLibraryName), which every such component shares.
  CMP3();
  // On `library`: init opens it, once for every component that holds it.
  explicit CMP3(std::shared_ptr<Library> library);
  ~CMP3() override;

  bool init() override;
  bool isAvailable() const override { return available_; }
  Wave decode(IReader& reader) override;

  // The library's I/O callbacks over an engine reader. Reads are clamped to the reader's end
  // and give the count the reader copied (-1 when it cannot); seeks out of 0..size stop at
  // the nearer end and give -1, as does an unknown origin (which does not move).
  static long ReadCallback(void* reader, void* buffer, size_t count);
  static int64_t SeekCallback(void* reader, int64_t offset, int whence);

 private:
  static const std::shared_ptr<Library>& ProcessLibrary();
  Wave decodeStream(IReader& reader);

  std::shared_ptr<Library> library_;
  const Functions* functions_ = nullptr;  // once the library has loaded
  bool initTried_ = false;
  bool callExit_ = false;  // mpg123_init succeeded
  bool available_ = false;
};

}  // namespace qil
