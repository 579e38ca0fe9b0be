// Back-end choice for dialogs and the file-type helpers the back ends share.
#include "os/dialogs/Dialogs.hpp"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace qil::os {
namespace {

// Guards the pointer, not the dialogs: the lock is gone by the time a caller uses the back end.
std::mutex gBackendMutex;
std::unique_ptr<DialogBackend> gBackend;

bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Without a ";" find gives npos, and substr then keeps the whole pattern.
std::string_view FirstPattern(std::string_view pattern) {
  return pattern.substr(0, pattern.find(';'));
}

}  // namespace

// The environment is read only while no back end is set, so later changes to it have no effect
// until SetDialogBackend(null).
DialogBackend& Dialogs() {
  std::lock_guard lock(gBackendMutex);
  if (!gBackend) {
    const char* answers = std::getenv("QIL_DIALOG_ANSWERS");
    const char* record = std::getenv("QIL_DIALOG_RECORD");
    if (answers) {
      // A std::string can't be built from null, so an unset record path is passed as empty, which
      // turns recording off.
      gBackend = CreateAnswerDialogs(answers, record ? record : "");
    } else {
      gBackend = CreateGtkDialogs();
    }
  }
  return *gBackend;
}

// Destroys the previous back end, so references obtained from Dialogs() earlier must no longer be
// used.
void SetDialogBackend(std::unique_ptr<DialogBackend> backend) {
  std::lock_guard lock(gBackendMutex);
  gBackend = std::move(backend);
}

std::string CaseInsensitiveGlob(std::string_view pattern) {
  if (pattern == "*.*") return "*";
  std::string glob;
  for (char c : pattern) {
    // Bytes of multi-byte UTF-8 characters fail this test and are copied unchanged.
    if (IsAsciiAlpha(c)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      glob += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

std::string DefaultExtension(std::string_view pattern) {
  const std::string_view first = FirstPattern(pattern);
  // At least one character must follow "*.".
  if (first.size() < 3 || first.substr(0, 2) != "*.") return {};
  const std::string_view ext = first.substr(2);
  if (ext.find_first_of("*?[]") != std::string_view::npos) return {};
  return std::string(ext);
}

// Only the part after the last slash is searched for a dot: "/a.b/data" with "*.csv" becomes
// "/a.b/data.csv", while ".data" or a path ending in a slash is returned as it is.
std::string WithDefaultExtension(const std::string& path, std::string_view pattern) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name.find('.') != std::string_view::npos) return path;
  const std::string ext = DefaultExtension(pattern);
  return ext.empty() ? path : path + "." + ext;
}

void RememberCustomColor(std::array<uint32_t, 16>& custom, uint32_t bgr) {
  for (uint32_t c : custom) {
    if (c == bgr) return;
  }
  // Runs from the end so each slot takes its neighbour's old value; the last colour drops out.
  for (size_t i = custom.size() - 1; i > 0; --i) custom[i] = custom[i - 1];
  custom[0] = bgr;
}

}  // namespace qil::os
