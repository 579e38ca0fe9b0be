// CP932 (Windows-31J) through glibc iconv. Characters CP932 lacks encode as "?"; bytes it
// cannot decode become U+30FB, except the single bytes 0x80, 0xA0 and 0xFD..0xFF, which map to
// U+0080, U+F8F0 and U+F8F1..U+F8F3 as on the system this code page comes from.
#include <cerrno>
#include <cstdint>

#include <iconv.h>  // iconv_open, iconv

#include "os/codepage/CodePageBackends.hpp"

namespace qil::os {
namespace {

// One converter per thread and direction: an iconv_t must not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Runs `cd` over in..in+size, appending to `out`. On a unit it cannot convert, calls
// `onInvalid`(position) which appends a replacement and returns how many bytes to skip.
template <class Out, class OnInvalid>
void Run(iconv_t cd, const char* in, size_t size, Out& out, OnInvalid onInvalid) {
  using Unit = typename Out::value_type;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[1024];
  char* src = const_cast<char*>(in);
  size_t left = size;
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof(buffer);
    size_t r = iconv(cd, &src, &left, &dst, &room);
    const int error = errno;
    const size_t produced = static_cast<size_t>(dst - buffer);
    out.append(reinterpret_cast<const Unit*>(buffer), produced / sizeof(Unit));
    if (r != static_cast<size_t>(-1)) break;
    if (error == E2BIG) continue;
    // EILSEQ or EINVAL (an incomplete sequence at the end): replace and resynchronise.
    size_t skip = onInvalid(src, left);
    if (skip > left) skip = left;
    src += skip;
    left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace

bool EncodeCP932(std::u16string_view text, std::string& out) {
  thread_local Converter converter("CP932", "UTF-16LE");
  if (!converter.ok()) return false;
  Run(converter.get(), reinterpret_cast<const char*>(text.data()), text.size() * 2, out,
      [&out](const char*, size_t) {
        out.push_back('?');
        return size_t{2};
      });
  return true;
}

bool DecodeCP932(std::string_view bytes, std::u16string& out) {
  thread_local Converter converter("UTF-16LE", "CP932");
  if (!converter.ok()) return false;
  Run(converter.get(), bytes.data(), bytes.size(), out, [&out](const char* at, size_t) {
    const uint8_t b = static_cast<uint8_t>(*at);
    if (b == 0x80) {
      out.push_back(u'\u0080');
    } else if (b == 0xA0) {
      out.push_back(u'\uF8F0');
    } else if (b >= 0xFD) {
      out.push_back(static_cast<char16_t>(0xF8F1 + (b - 0xFD)));
    } else {
      out.push_back(u'\u30FB');
    }
    return size_t{1};
  });
  return true;
}

}  // namespace qil::os
