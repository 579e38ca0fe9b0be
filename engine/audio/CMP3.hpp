// The MP3 component on libmpg123, loaded at run time by the first init (once: its outcome is
// kept): a length pass over the reader (scan), then a feed pass that decodes into a clip of
// that length. Nothing but a successful start is logged; every failure gives the empty clip.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/IQuillonMP3.hpp"

namespace qil {

class CMP3 : public IQuillonMP3 {
 public:
  static constexpr const char* kLibraryName = "libmpg123.so.0";

  // `library` is the shared object init loads (a name for the system's search, or a path).
  explicit CMP3(std::string library = kLibraryName);
  ~CMP3() override;

  bool init() override;
  bool isAvailable() const override { return m_available; }
  Wave decode(IReader& reader) override;

  // The library's I/O callbacks over an engine reader. Reads are clamped to the reader's end
  // and give the count the reader copied (-1 when it cannot); seeks out of 0..size stop at
  // the nearer end and give -1, as does an unknown origin (which does not move).
  static long ReadCallback(void* reader, void* buffer, size_t count);
  static int64_t SeekCallback(void* reader, int64_t offset, int whence);

 private:
  struct Functions;
  struct Library;
  Wave decodeStream(IReader& reader);
  std::unique_ptr<Library> m_library;
  const Functions* m_functions = nullptr;  // once the library has loaded
  bool m_initTried = false;
  bool m_callExit = false;  // mpg123_init succeeded
  bool m_available = false;
};

}  // namespace qil
