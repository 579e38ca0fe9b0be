// The answering back end behind DialogBackend, for tests: shows nothing, and takes each
// dialog's answer from the next line of a file. Lines, in the order the dialogs open:
//   open <path> | save <path> | folder <path> | color RRGGBB | font <points> <style> <face>
//   message <answer id> | cancel
// A line of another kind than the dialog asked, "cancel", or no line left answers none (a
// message box: the button Escape would choose). Empty lines and lines starting "#" are skipped.
// When a record file is named, each dialog appends what it was asked, one line each.
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "os/dialogs/Dialogs.hpp"

namespace qil::os {
namespace {

int32_t EscapeAnswer(uint32_t style) {
  switch (style & kMbButtonsMask) {
    case kMbOk:
      return kIdOk;
    case kMbAbortRetryIgnore:
      return kIdAbort;
    case kMbYesNo:
      return kIdNo;
    default:
      return kIdCancel;
  }
}

class AnswerDialogs final : public DialogBackend {
 public:
  AnswerDialogs(std::string answersPath, std::string recordPath)
      : answersPath_(std::move(answersPath)), recordPath_(std::move(recordPath)) {}

  int32_t messageBox(const std::string& caption, const std::string& text, uint32_t style) override {
    record("message " + std::to_string(style) + "\t" + caption + "\t" + text);
    std::string value;
    if (!take("message", &value)) return EscapeAnswer(style);
    try {
      return std::stoi(value);
    } catch (...) {
      return EscapeAnswer(style);
    }
  }

  std::optional<std::string> openFile(const FileDialogRequest& request) override {
    record("open " + describe(request));
    std::string value;
    if (!take("open", &value)) return std::nullopt;
    return value;
  }

  std::optional<std::string> saveFile(const FileDialogRequest& request) override {
    record("save " + describe(request));
    std::string value;
    if (!take("save", &value)) return std::nullopt;
    return request.filters.empty() ? value
                                   : WithDefaultExtension(value, request.filters[0].pattern);
  }

  std::optional<uint32_t> color(uint32_t initial, std::array<uint32_t, 16>& custom) override {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%06X", initial & 0xFFFFFF);
    record(std::string("color ") + hex);
    std::string value;
    if (!take("color", &value) || value.size() != 6) return std::nullopt;
    uint32_t rgb = 0;
    try {
      rgb = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    } catch (...) {
      return std::nullopt;
    }
    const uint32_t bgr = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    RememberCustomColor(custom, bgr);
    return bgr;
  }

  std::optional<std::string> folder(const std::string& initialDirectory) override {
    record("folder " + initialDirectory);
    std::string value;
    if (!take("folder", &value)) return std::nullopt;
    return value;
  }

  std::optional<FontDialogAnswer> font(const std::string& face, int32_t points) override {
    record("font " + std::to_string(points) + " " + face);
    std::string value;
    if (!take("font", &value)) return std::nullopt;
    std::istringstream in(value);
    int32_t size = 0;
    int32_t style = 0;
    FontDialogAnswer answer;
    if (!(in >> size >> style)) return std::nullopt;
    in >> std::ws;
    std::getline(in, answer.face);
    answer.tenthsOfPoint = size * 10;
    answer.weight = (style & 1) ? 700 : 400;
    answer.italic = (style & 2) != 0;
    return answer;
  }

 private:
  static std::string describe(const FileDialogRequest& request) {
    std::string line = request.title + "\t" + request.initialDirectory;
    for (const FileDialogFilter& filter : request.filters) {
      line += "\t" + filter.description + "|" + filter.pattern;
    }
    return line;
  }

  // The next answer line; true when it is of `kind`, with the rest of the line in `value`.
  bool take(const std::string& kind, std::string* value) {
    std::lock_guard lock(mutex_);
    std::ifstream in(answersPath_);
    std::string line;
    size_t index = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      if (index++ < used_) continue;
      ++used_;
      const size_t space = line.find(' ');
      if (line.substr(0, space) != kind) return false;
      *value = space == std::string::npos ? "" : line.substr(space + 1);
      return true;
    }
    return false;
  }

  void record(const std::string& line) {
    if (recordPath_.empty()) return;
    std::lock_guard lock(mutex_);
    std::ofstream out(recordPath_, std::ios::app);
    out << line << '\n';
  }

  std::string answersPath_;
  std::string recordPath_;
  std::mutex mutex_;
  size_t used_ = 0;
};

}  // namespace

std::unique_ptr<DialogBackend> CreateAnswerDialogs(std::string answersPath,
                                                   std::string recordPath) {
  return std::make_unique<AnswerDialogs>(std::move(answersPath), std::move(recordPath));
}

}  // namespace qil::os
