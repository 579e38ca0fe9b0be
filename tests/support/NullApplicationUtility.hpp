// An application utility that shows nothing, for test engines without fonts.
#pragma once

#include "gui/IQuillonApplicationUtility.hpp"

namespace qil {

class NullApplicationUtility : public IQuillonApplicationUtility {
 public:
  void putText(const String&, const Vec2&, bool) override {}
  void print(const String&) override {}
  void draw() override {}
  void clearPrint() override {}
};

}  // namespace qil
