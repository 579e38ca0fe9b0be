// CFileMonitor on inotify: creation rules, shared watches, and the changes of real files.
#include <gmock/gmock.h>

#include "IoTest.hpp"
#include "io/FileMonitor.hpp"
#include "io/INIReader.hpp"
#include "os/dirwatch/DirectoryWatch.hpp"

namespace qil {
namespace {

using test::B;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FileMonitorTest : public test::IoTest {
 protected:
  // Updates until the id reports a change, for at most two seconds (inotify delivers at
  // once; the bound only keeps a broken watch from hanging the test).
  FileChangeKind WaitForChange(uint32_t id) {
    for (int i = 0; i < 200 && !monitor().hasChanged(id); ++i) {
      monitor().update();
      if (!monitor().hasChanged(id)) usleep(10000);
    }
    return monitor().retrieve(id);
  }
};

TEST_F(FileMonitorTest, CreationFailures) {
  EXPECT_EQ(monitor().create(u""), 0u);
  EXPECT_EQ(monitor().create(u"/64990"), 0u);
  EXPECT_THAT(logged(), ElementsAre("CFileMonitor: ファイル名が空文字列です",
                                    "CFileMonitor: リソースはモニタリングできません"));
  EXPECT_EQ(monitor().getPath(0), u"");
  EXPECT_FALSE(monitor().hasChanged(0));
  EXPECT_EQ(monitor().retrieve(0), FileChangeKind::None);
  monitor().release(0);
}

TEST_F(FileMonitorTest, SpellingsOfOneFileShareOneState) {
  std::filesystem::create_directories(F("Dir"));
  const uint32_t a = monitor().create(P("Dir/File.txt"));
  const uint32_t b = monitor().create(P("dir/../Dir\\FILE.TXT"));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(monitor().getPath(a), P("Dir/File.txt").lowercased());
  EXPECT_EQ(monitor().refCount(P("Dir/File.txt")), 2);
  EXPECT_EQ(monitor().volumeCount(), 1u);
  monitor().release(a);
  EXPECT_EQ(monitor().refCount(P("Dir/File.txt")), 1);
  EXPECT_EQ(monitor().volumeCount(), 1u);
  monitor().release(b);
  EXPECT_EQ(monitor().refCount(P("Dir/File.txt")), 0);
  EXPECT_EQ(monitor().volumeCount(), 0u);  // the last release stops the watch
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(FileMonitorTest, ReportsCreateModifyRenameAndRemove) {
  const uint32_t id = monitor().create(P("watched.txt"));
  ASSERT_NE(id, 0u);
  monitor().update();
  EXPECT_FALSE(monitor().hasChanged(id));

  WriteFile(F("watched.txt"), B("1"));
  EXPECT_EQ(WaitForChange(id), FileChangeKind::Modified);
  EXPECT_EQ(monitor().retrieve(id), FileChangeKind::None);

  std::filesystem::rename(F("watched.txt"), F("elsewhere.txt"));
  EXPECT_EQ(WaitForChange(id), FileChangeKind::Removed);

  WriteFile(F("other.txt"), B("2"));
  monitor().update();
  monitor().retrieve(id);
  std::filesystem::rename(F("other.txt"), F("watched.txt"));
  EXPECT_EQ(WaitForChange(id), FileChangeKind::Modified);

  std::filesystem::remove(F("watched.txt"));
  EXPECT_EQ(WaitForChange(id), FileChangeKind::Removed);

  WriteFile(F("unwatched.txt"), B("3"));
  monitor().update();
  EXPECT_FALSE(monitor().hasChanged(id));
  monitor().release(id);
}

// A file whose folders do not exist yet: the watch starts on the nearest existing folder and
// moves down as the folders appear, made one by one between updates or all at once.
TEST_F(FileMonitorTest, FileInFoldersMadeLaterReportsModified) {
  const uint32_t stepwise = monitor().create(P("later/deeper/f.txt"));
  const uint32_t burst = monitor().create(P("burst/a/b/g.txt"));
  ASSERT_NE(stepwise, 0u);
  ASSERT_NE(burst, 0u);
  monitor().update();

  std::filesystem::create_directories(F("beside/deeper"));
  WriteFile(F("beside/deeper/f.txt"), B("0"));
  std::filesystem::create_directories(F("later"));
  monitor().update();
  std::filesystem::create_directories(F("later/deeper"));
  monitor().update();
  EXPECT_FALSE(monitor().hasChanged(stepwise));  // folders alone are no change of the file
  WriteFile(F("later/deeper/f.txt"), B("1"));
  EXPECT_EQ(WaitForChange(stepwise), FileChangeKind::Modified);

  // Folders and file made before the next update: nothing but the folder's appearance reports it.
  std::filesystem::create_directories(F("burst/a/b"));
  WriteFile(F("burst/a/b/g.txt"), B("2"));
  EXPECT_EQ(WaitForChange(burst), FileChangeKind::Modified);
  EXPECT_EQ(monitor().retrieve(burst), FileChangeKind::None);

  // Both now watch their own folders.
  std::filesystem::remove(F("later/deeper/f.txt"));
  EXPECT_EQ(WaitForChange(stepwise), FileChangeKind::Removed);
  WriteFile(F("burst/a/b/g.txt"), B("3"));
  EXPECT_EQ(WaitForChange(burst), FileChangeKind::Modified);
  monitor().release(stepwise);
  monitor().release(burst);
  EXPECT_EQ(monitor().volumeCount(), 0u);
  EXPECT_THAT(logged(), IsEmpty());
}

// More events than the kernel queues end the watch for good, as an overflow should.
TEST_F(FileMonitorTest, QueueOverflowEndsTheWatch) {
  std::filesystem::create_directories(F("busy"));
  os::DirectoryWatch watch;
  ASSERT_TRUE(watch.addFolder(ToUTF8(P("busy"))));
  const int queued = [] {
    std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
    int value = 16384;
    in >> value;
    return value;
  }();
  if (queued > 100000) GTEST_SKIP() << "inotify queue too long to fill quickly";
  FILE* a = fopen(F("busy/a").c_str(), "w");
  FILE* b = fopen(F("busy/b").c_str(), "w");
  ASSERT_TRUE(a && b);
  for (int i = 0; i <= queued / 2 + 16; ++i) {  // alternate files: no two events merge
    fputc('x', a);
    fflush(a);
    fputc('x', b);
    fflush(b);
  }
  fclose(a);
  fclose(b);
  watch.poll();
  EXPECT_FALSE(watch.isActive());
  EXPECT_TRUE(watch.poll().empty());
  EXPECT_FALSE(watch.addFolder(ToUTF8(P("busy"))));
}

TEST_F(FileMonitorTest, HasChangedDoesNotReset) {
  const uint32_t id = monitor().create(P("h.txt"));
  WriteFile(F("h.txt"), B("x"));
  for (int i = 0; i < 200 && !monitor().hasChanged(id); ++i) {
    monitor().update();
    usleep(10000);
  }
  EXPECT_TRUE(monitor().hasChanged(id));
  EXPECT_TRUE(monitor().hasChanged(id));
  EXPECT_EQ(monitor().retrieve(id), FileChangeKind::Modified);
  EXPECT_FALSE(monitor().hasChanged(id));
  monitor().release(id);
}

TEST_F(FileMonitorTest, HandleReopensOnlyForAnotherFile) {
  FileMonitor handle;
  EXPECT_EQ(handle.id(), 0u);
  EXPECT_TRUE(handle.open(P("x.txt")));
  const uint32_t first = handle.id();
  EXPECT_NE(first, 0u);
  EXPECT_TRUE(handle.open(P("X.TXT")));  // the same lower-cased full path: kept
  EXPECT_EQ(handle.id(), first);
  {
    FileMonitor copy = handle;
    EXPECT_TRUE(handle.open(P("y.txt")));
    EXPECT_EQ(monitor().refCount(P("x.txt")), 1);  // the copy still holds it
  }
  EXPECT_EQ(monitor().refCount(P("x.txt")), 0);
  EXPECT_EQ(monitor().refCount(P("y.txt")), 1);
  EXPECT_TRUE(handle.open(u"/64990"));  // a resource: the Null FileMonitor
  EXPECT_EQ(handle.id(), 0u);
  EXPECT_EQ(monitor().volumeCount(), 0u);
  handle.close();
}

TEST_F(FileMonitorTest, MonitoredINIReaderHoldsAWatch) {
  WriteFile(F("m.ini"), B("a = 1\n"));
  {
    INIReader ini(P("m.ini"), true);
    EXPECT_EQ(monitor().refCount(P("m.ini")), 1);
  }
  EXPECT_EQ(monitor().refCount(P("m.ini")), 0);
}

}  // namespace
}  // namespace qil
