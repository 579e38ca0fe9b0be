// Modal message boxes and the common dialogs (open, save, colour, folder, font) in the shape
// the dialog and message-box components expect. Window thread only: the GTK back end runs each
// dialog modally there. Texts and paths are UTF-8; the caller owns every value passed in.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qil::os {

// Message-box style bits and answers, with the values of the system's message box.
enum : uint32_t {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbAbortRetryIgnore = 0x2,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbRetryCancel = 0x5,
  kMbCancelTryContinue = 0x6,
  kMbButtonsMask = 0xF,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbIconMask = 0xF0,
  kMbDefaultButton2 = 0x100,
  kMbDefaultButton3 = 0x200,
  kMbDefaultMask = 0xF00,
};
enum : int32_t {
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
  kIdTryAgain = 10,
  kIdContinue = 11,
};

// One row of a file dialog's type list: "CSV ファイル (*.csv)" and "*.csv" (patterns
// separated by ";", matched without regard to case; "*.*" matches every name).
struct FileDialogFilter {
  std::string description;
  std::string pattern;
};

struct FileDialogRequest {
  std::string title;
  std::vector<FileDialogFilter> filters;  // the first is selected
  std::string initialDirectory;           // empty: the dialog's own choice
};

struct FontDialogAnswer {
  std::string face;
  int32_t tenthsOfPoint = 0;
  int32_t weight = 400;  // 700 and above is bold
  bool italic = false;
};

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  // The answer id of the button chosen; 0 when no box could be shown.
  virtual int32_t messageBox(const std::string& caption, const std::string& text,
                             uint32_t style) = 0;
  // The chosen existing file, or none on cancel.
  virtual std::optional<std::string> openFile(const FileDialogRequest& request) = 0;
  // The chosen name, which need not exist. A name typed without an extension gets the selected
  // filter's; replacing an existing file is confirmed first.
  virtual std::optional<std::string> saveFile(const FileDialogRequest& request) = 0;
  // `initial` and the result are 0x00BBGGRR; `custom` holds the 16 custom colours and keeps
  // the user's changes for the next dialog.
  virtual std::optional<uint32_t> color(uint32_t initial, std::array<uint32_t, 16>& custom) = 0;
  virtual std::optional<std::string> folder(const std::string& initialDirectory) = 0;
  // Starts from `face` at `points`; not from the previous choice.
  virtual std::optional<FontDialogAnswer> font(const std::string& face, int32_t points) = 0;
};

// The process's dialogs, chosen on first use: when QIL_DIALOG_ANSWERS names a file, every
// dialog and message box takes its answer from the next line of that file and nothing is shown
// (see answers.cpp); otherwise GTK. A test may install its own back end (null restores the
// choice above).
DialogBackend& Dialogs();
void SetDialogBackend(std::unique_ptr<DialogBackend> backend);

std::unique_ptr<DialogBackend> CreateGtkDialogs();
std::unique_ptr<DialogBackend> CreateAnswerDialogs(std::string answersPath, std::string recordPath);

// GTK belongs to the window thread. The dialog and clipboard components claim it in their init,
// on that thread, without starting GTK: starting it takes tens of milliseconds of CPU that the
// window's first frame need not wait for. GTK then starts on that thread once AllowGtkStart has
// been called there (the engine does once its first frame is drawn), or when something first
// needs it.
void ClaimGtkThread();
// From now on GTK's thread starts GTK at its next PumpGtkEvents. GTK's thread.
void AllowGtkStart();
// GTK started, once per process; false (for good) when there is no display. On GTK's thread (or
// on any thread when none is claimed, which then becomes GTK's) it starts GTK at once; another
// thread has GTK's thread start it at its next PumpGtkEvents and waits for that.
bool InitGtk();
// Serves GTK's pending events without blocking: calls queued by other threads, and the
// clipboard requests of other programs; starts GTK when it is due (see ClaimGtkThread). The
// window thread's loop calls it; nothing when the caller is not GTK's thread.
void PumpGtkEvents();
// Runs `run` on GTK's thread and returns once it has run: at once when called there, else from
// that thread's next PumpGtkEvents (or the loop of a dialog it is running). False when GTK is
// not started, or when the call had not begun after `timeout`; it is then dropped.
bool CallOnGtkThread(const std::function<void()>& run, std::chrono::milliseconds timeout);

// File-type helpers shared by the back ends.
// "*.csv" → "*.[cC][sS][vV]"; "*.*" → "*": GTK's globs are case-sensitive and need a dot.
std::string CaseInsensitiveGlob(std::string_view pattern);
// The extension the first pattern of `pattern` gives a bare name ("csv" for "*.csv;*.txt"),
// empty for "*.*", "*" or anything with wildcards after the dot.
std::string DefaultExtension(std::string_view pattern);
// `path` with ".ext" appended when its file name has no extension and `pattern` gives one.
std::string WithDefaultExtension(const std::string& path, std::string_view pattern);

// Puts a chosen colour first among the custom colours, unless it is one already: that is how
// a colour chosen in one dialog is offered again in the next.
void RememberCustomColor(std::array<uint32_t, 16>& custom, uint32_t bgr);

}  // namespace qil::os
