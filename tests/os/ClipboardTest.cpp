// The clipboard layer on a real display (Xvfb): what is put is read back, in each format.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "os/clipboard/Clipboard.hpp"
#include "os/dialogs/Dialogs.hpp"
#include "platform/PrivateDisplay.hpp"
#include "support/ScopedEnv.hpp"

namespace qil::os {
namespace {

// First in the file: GTK is not started yet in this process (each test also runs alone). The
// test's thread plays the window thread, which claims GTK when the components start.
TEST(GtkStart, ClaimedThreadStartsGtkWhenAnotherThreadFirstNeedsIt) {
  // Static, so the display lives until the process exits rather than ending with this test body
  // while GTK is still connected to it.
  static test::PrivateDisplay display;
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb";
  // Both variables are set before anything can start GTK in this process, because GTK reads its
  // environment while starting.
  const qil::test::ScopedEnv noBridge("NO_AT_BRIDGE", "1");
  const qil::test::ScopedEnv settings("GSETTINGS_BACKEND", "memory");
  ClaimGtkThread();
  // Claiming only names the thread. With GTK not started and no time to wait, the call reports
  // false, even from the claiming thread itself.
  EXPECT_FALSE(CallOnGtkThread([] {}, std::chrono::milliseconds(0))) << "claimed, not started";
  std::atomic<bool> done{false};
  std::string text;
  // The first clipboard call here needs GTK, which only the claiming thread may start, so it is
  // carried out by the loop below. The plain string needs no lock: it is written before `done` is
  // set and read after the join.
  std::thread other([&] {
    ClipboardSetText("後で始まる");
    text = ClipboardText();
    done = true;
  });
  // Joining without pumping first would leave the other thread's calls with no thread to serve
  // them.
  while (!done) {
    PumpGtkEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  other.join();
  EXPECT_EQ(text, "後で始まる");
  // Started on the claiming thread: a call made there runs at once.
  bool ranHere = false;
  // A wait of zero shows that the call runs directly, without an event loop turn.
  EXPECT_TRUE(CallOnGtkThread([&] { ranHere = true; }, std::chrono::milliseconds(0)));
  EXPECT_TRUE(ranHere);
}

class ClipboardTest : public ::testing::Test {
 protected:
  // The order matters: the display first, then the environment, and GTK last, since it opens the
  // one and reads the other. The display is static, so the tests of one process share it. A skip
  // here also keeps the test body from running.
  void SetUp() override {
    // A display of our own: keys and the clipboard are not shared with tests running beside.
    static test::PrivateDisplay display;
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb";
    noBridge_.emplace("NO_AT_BRIDGE", "1");
    settings_.emplace("GSETTINGS_BACKEND", "memory");
    ASSERT_TRUE(InitGtk());
  }
  // GTK reads these while the test runs.
  std::optional<qil::test::ScopedEnv> noBridge_, settings_;
};

// Each channel follows its own formula, so swapped channels, rows or columns show up: pixel (3, 2)
// is 48, 32, 6, 24. At 16 by 9 no value wraps (the largest is 15 * 16 = 240), and alpha stays at
// or below 120, so a 255 read back cannot come from here.
ClipboardImage Gradient(int32_t w, int32_t h) {
  ClipboardImage image{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Rows are packed without padding: with a width of 16, pixel (3, 2) starts at byte (2 * 16 +
      // 3) * 4 = 140. The cast makes the product 64-bit before it can overflow int32_t.
      uint8_t* p = &image.rgba[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 16);
      p[1] = uint8_t(y * 16);
      p[2] = uint8_t(x * y);
      p[3] = uint8_t(x * 8);  // dropped by the clipboard
    }
  }
  return image;
}

TEST_F(ClipboardTest, TextRoundTripKeepsUnicode) {
  // Japanese, ASCII and Thai in one string would not survive a detour through a Japanese legacy
  // encoding, which has no Thai letters.
  ASSERT_TRUE(ClipboardSetText("タブ譜 TAB ก"));
  EXPECT_EQ(ClipboardFirstFormat(), ClipboardFormat::Text);
  EXPECT_EQ(ClipboardText(), "タブ譜 TAB ก");
  EXPECT_TRUE(ClipboardHas(ClipboardFormat::Text));
  EXPECT_TRUE(ClipboardFilePaths().empty());
}

TEST_F(ClipboardTest, ImageRoundTripKeepsRgbAndMakesAlphaOpaque) {
  const ClipboardImage put = Gradient(16, 9);
  ASSERT_TRUE(ClipboardSetImage(put));
  EXPECT_EQ(ClipboardFirstFormat(), ClipboardFormat::Image);
  // An image offers no text, and asking for it gives an empty string instead of a failure.
  EXPECT_EQ(ClipboardText(), "");
  const ClipboardImage got = ClipboardGetImage(8192);
  // The size is asserted, not merely expected, because the loop uses offsets of `got` to index
  // `put`.
  ASSERT_EQ(got.width, 16);
  ASSERT_EQ(got.height, 9);
  for (size_t i = 0; i < got.rgba.size(); i += 4) {
    EXPECT_EQ(got.rgba[i + 0], put.rgba[i + 0]) << i;
    EXPECT_EQ(got.rgba[i + 1], put.rgba[i + 1]) << i;
    EXPECT_EQ(got.rgba[i + 2], put.rgba[i + 2]) << i;
    EXPECT_EQ(got.rgba[i + 3], 255) << i;
  }
  // The limit is one below the width of 16 while the height of 9 fits, so one side over it is
  // enough. The result is an empty image, not a scaled one.
  const ClipboardImage tooLarge = ClipboardGetImage(15);
  EXPECT_EQ(tooLarge.width, 0);
  EXPECT_TRUE(tooLarge.rgba.empty());
}

TEST_F(ClipboardTest, ClearLeavesNothing) {
  ASSERT_TRUE(ClipboardSetText("x"));
  ClipboardClear();
  EXPECT_EQ(ClipboardFirstFormat(), ClipboardFormat::None);
  EXPECT_EQ(ClipboardText(), "");
  EXPECT_EQ(ClipboardGetImage(8192).width, 0);
}

// GTK calls this when the content is requested, not when it is offered. The list mixes an escaped
// space and an address that is no local file, and must end in a null pointer.
void OfferUris(GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
  const gchar* uris[] = {"file:///tmp/a%20b.csv", "https://example.invalid/x", "file:///tmp/c.csv",
                         nullptr};
  gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

// It supplies no data, so a format reported under it can only come from the list of targets.
void OfferNothing(GtkClipboard*, GtkSelectionData*, guint, gpointer) {}

// What another program offers decides the type, text first: a list of targets is enough.
TEST_F(ClipboardTest, TextWinsOverImageAndImageOverFiles) {
  GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  const auto offer = [&](bool text, bool image, bool uris) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    // The targets are added in the reverse of the expected priority, so the first format cannot
    // simply be the first target offered.
    if (uris) gtk_target_list_add_uri_targets(list, 0);
    if (image) gtk_target_list_add_image_targets(list, 0, FALSE);
    if (text) gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* entries = gtk_target_table_new_from_list(list, &count);
    gtk_clipboard_set_with_data(board, entries, count, OfferNothing, nullptr, nullptr);
    // The table and the list can go at once, as GTK keeps its own copy of the targets.
    gtk_target_table_free(entries, count);
    gtk_target_list_unref(list);
  };
  offer(true, true, true);
  EXPECT_EQ(ClipboardFirstFormat(), ClipboardFormat::Text);
  offer(false, true, true);
  EXPECT_EQ(ClipboardFirstFormat(), ClipboardFormat::Image);
  // Priority affects only the first format: a lower one is still reported when asked for by name.
  EXPECT_TRUE(ClipboardHas(ClipboardFormat::FilePaths));
  EXPECT_FALSE(ClipboardHas(ClipboardFormat::Text));
  offer(false, false, true);
  EXPECT_EQ(ClipboardFirstFormat(), ClipboardFormat::FilePaths);
}

TEST_F(ClipboardTest, FileListGivesLocalPathsInOrder) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* entries = gtk_target_table_new_from_list(list, &count);
  gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), entries, count, OfferUris,
                              nullptr, nullptr);
  gtk_target_table_free(entries, count);
  gtk_target_list_unref(list);

  EXPECT_EQ(ClipboardFirstFormat(), ClipboardFormat::FilePaths);
  // "%20" is decoded to a space, and the https entry is left out without disturbing the order of
  // the others.
  EXPECT_EQ(ClipboardFilePaths(), (std::vector<std::string>{"/tmp/a b.csv", "/tmp/c.csv"}));
}

// Unlike the GtkStart test, GTK already runs on this thread here, started by SetUp, so only the
// handing over of calls is exercised.
TEST_F(ClipboardTest, WorksFromAnotherThreadWhileGtksThreadPumps) {
  std::atomic<bool> done{false};
  std::string text;
  std::thread other([&] {
    ClipboardSetText("他のスレッド");
    text = ClipboardText();
    done = true;
  });
  while (!done) {
    PumpGtkEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  other.join();
  EXPECT_EQ(text, "他のスレッド");
}

}  // namespace
}  // namespace qil::os
