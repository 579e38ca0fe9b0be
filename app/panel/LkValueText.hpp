// The text a panel shows for a value, made again only when the value changes, so that a shown
// number or name is not formatted anew every frame.
#pragma once

#include <cstdint>

#include "text/Optional.hpp"
#include "text/String.hpp"

namespace qil {

class LkValueText {
 public:
  // The text of `value`: what `make` gives, asked again only for a value other than the last.
  template <class Make>
  const String& of(int32_t value, Make&& make) {
    if (!value_.hasValue() || value_.value() != value) {
      text_ = make();
      value_ = value;
    }
    return text_;
  }

 private:
  Optional<int32_t> value_;
  String text_;
};

}  // namespace qil
