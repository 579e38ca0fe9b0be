// Names of the page images: "yyyyMMdd-HHmmss-SSS.png" from the local time, in the
// "Screenshot" folder under the initial directory. Two pages never share a name: when the
// clock still shows the last name's millisecond (or the file exists), it waits for the next
// one. Main thread only.
#pragma once

#include <functional>

#include "text/String.hpp"
#include "text/Time.hpp"

namespace qil {

class LkPageImageNames {
 public:
  using Clock = std::function<DateTime()>;
  using Wait = std::function<void()>;

  // The local clock and a one-millisecond sleep unless a test gives its own.
  explicit LkPageImageNames(String folder, Clock clock = {}, Wait waitOneMillisecond = {});

  // InitialDirectory + "/Screenshot/".
  static String DefaultFolder();
  static String FileName(const DateTime& time);

  // The folder followed by a name used by no earlier call and by no existing file.
  String next();
  const String& folder() const { return folder_; }

 private:
  String folder_;
  Clock clock_;
  Wait wait_;
  String last_;
};

}  // namespace qil
