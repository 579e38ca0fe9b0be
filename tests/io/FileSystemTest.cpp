// FileSystem name parts, tests, changes, and the cache folder of EngineResource.
#include "io/FileSystem.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "IoTest.hpp"

namespace qil {
namespace {

using test::B;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tests call the static functions of FileSystem on plain path texts and on real files that
// they make in the work folder. Paths of a slash and digits name resources, which take their own
// route through nearly every function, so they are tried beside ordinary paths. Where a failure
// may be logged, the log is compared as a whole, and `clearLog` separates one step from the next.
class FileSystemTest : public test::IoTest {};

TEST_F(FileSystemTest, ResourcePathsAreSlashAndDigitsOnly) {
  struct Case {
    const char16_t* path;
    bool resource;
  } cases[] = {{u"/64000", true}, {u"/1", true},      {u"/", false},          {u"/64000/", false},
               {u"/home", false}, {u"/6a", false},    {u"\\64000", false},    {u"64000", false},
               {u"", false},      {u"/tmp/1", false}, {u"/99999999999", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(FileSystem::IsResourcePath(c.path), c.resource) << ToUTF8(c.path);
  }
  EXPECT_EQ(FileSystem::ResourceId(u"/64000"), 64000);
  // 11 nines do not fit a 32-bit int, so the id is -1 although the path passes IsResourcePath
  // above. The form alone does not promise a usable id.
  EXPECT_EQ(FileSystem::ResourceId(u"/99999999999"), -1);
}

TEST_F(FileSystemTest, NameParts) {
  // The extension comes back lower-cased and without its dot, while the other parts keep their
  // case. Just the last dot of the last part counts: "archive.tar.gz" gives "gz", and "dir.d/file"
  // gives none. A leading dot leaves an empty base name, and a resource path stays whole.
  struct Case {
    const char16_t* path;
    const char16_t* extension;
    const char16_t* baseName;
    const char16_t* fileName;
  } cases[] = {
      {u"/x/dir.d/file", u"", u"file", u"file"},
      {u"/a/B.PNG", u"png", u"B", u"B.PNG"},
      {u"/x/archive.tar.gz", u"gz", u"archive.tar", u"archive.tar.gz"},
      {u"/x/.hidden", u"hidden", u"", u".hidden"},
      {u"/x\\dir.d\\file", u"", u"file", u"file"},
      {u"/64000", u"", u"/64000", u"/64000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileSystem::Extension(c.path), String(c.extension)) << ToUTF8(c.path);
    EXPECT_EQ(FileSystem::BaseName(c.path), String(c.baseName)) << ToUTF8(c.path);
    EXPECT_EQ(FileSystem::FileName(c.path), String(c.fileName)) << ToUTF8(c.path);
  }
}

TEST_F(FileSystemTest, ParentPathEndsWithSeparator) {
  EXPECT_EQ(FileSystem::ParentPath(u"/a/b.txt"), u"/a/");
  // A trailing separator does not count as a level, so the parent of "/a/b/" is "/a/" and not
  // "/a/b/".
  EXPECT_EQ(FileSystem::ParentPath(u"/a/b/"), u"/a/");
  EXPECT_EQ(FileSystem::ParentPath(u"/a\\b\\c.txt"), u"/a/b/");
  // The root, the empty path and a resource have no parent, which is told by an empty text.
  EXPECT_EQ(FileSystem::ParentPath(u"/"), u"");
  EXPECT_EQ(FileSystem::ParentPath(u""), u"");
  EXPECT_EQ(FileSystem::ParentPath(u"/64000"), u"");
  // A relative path is resolved against the current directory first; "sub" need not exist.
  EXPECT_EQ(FileSystem::ParentPath(u"sub/x.txt"), P("sub/"));
}

TEST_F(FileSystemTest, FullPathIsLexicalAndMarksDirectories) {
  // The folder must be on disk, since the closing slash is added only for an existing directory;
  // "missing/y" below gets none.
  std::filesystem::create_directories(F("d/e"));
  EXPECT_EQ(FileSystem::FullPath(u"d\\e"), P("d/e/"));
  // The ".." is resolved on the text alone, so it works although "x" does not exist.
  EXPECT_EQ(FileSystem::FullPath(u"d/./x/../e/f.txt"), P("d/e/f.txt"));
  EXPECT_EQ(FileSystem::FullPath(u"missing/y"), P("missing/y"));
  EXPECT_EQ(FileSystem::FullPath(u""), u"");
  EXPECT_EQ(FileSystem::FullPath(u"/64000"), u"/64000");
  EXPECT_EQ(FileSystem::FullPathLowercased(u"D/E.TXT"), P("d/e.txt").lowercased());
  EXPECT_EQ(FileSystem::NormalizePath(P("d\\e")), P("d/e/"));
  // NormalizePath turns the separators but leaves a relative path relative, unlike FullPath.
  EXPECT_EQ(FileSystem::NormalizePath(u"a\\b.txt"), u"a/b.txt");
}

TEST_F(FileSystemTest, ExistsSizeAndDirectoryOnFilesAndResources) {
  WriteFile(F("d/a.bin"), B("12345"));
  WriteFile(F("d/sub/b.bin"), B("123"));
  // The link leads from d/sub back to d, so a walk that followed it would count files again. The
  // total of 8 below is 5 + 3, each file once.
  ASSERT_EQ(symlink(F("d").c_str(), F("d/sub/loop").c_str()), 0);  // a cycle of links
  EXPECT_TRUE(FileSystem::Exists(P("d/a.bin")));
  EXPECT_TRUE(FileSystem::Exists(P("d")));
  EXPECT_FALSE(FileSystem::Exists(P("nothing")));
  EXPECT_FALSE(FileSystem::Exists(u""));
  EXPECT_TRUE(FileSystem::IsDirectory(P("d")));
  EXPECT_FALSE(FileSystem::IsDirectory(P("d/a.bin")));
  EXPECT_EQ(FileSystem::Size(P("d/a.bin")), 5);
  EXPECT_EQ(FileSystem::Size(P("d")), 8);
  EXPECT_EQ(FileSystem::DirectorySize(P("d")), 8);
  // A missing path has size 0, just like an empty file, so only Exists tells them apart.
  EXPECT_EQ(FileSystem::Size(P("nothing")), 0);

  EXPECT_TRUE(FileSystem::Exists(u"/64990"));
  EXPECT_TRUE(FileSystem::IsResource(u"/64990"));
  EXPECT_FALSE(FileSystem::IsDirectory(u"/64990"));
  EXPECT_EQ(FileSystem::Size(u"/64990"), 10);
  // This path has the form of a resource but nothing behind it, so IsResource is false where a
  // test of the form alone would pass.
  EXPECT_FALSE(FileSystem::Exists(u"/64041"));
  EXPECT_FALSE(FileSystem::IsResource(u"/64041"));
  EXPECT_EQ(FileSystem::Size(u"/64041"), 0);
}

TEST_F(FileSystemTest, CreateDirectoriesLogsOnlyFailures) {
  EXPECT_TRUE(FileSystem::CreateDirectories(P("x/y/z")));
  EXPECT_TRUE(FileSystem::IsDirectory(P("x/y/z")));
  // Asking for a folder that already exists counts as success.
  EXPECT_TRUE(FileSystem::CreateDirectories(P("x/y/z")));
  EXPECT_THAT(logged(), IsEmpty());

  EXPECT_FALSE(FileSystem::CreateDirectories(u""));
  EXPECT_THAT(logged(), ElementsAre(Message(msg::FileSystem1)));
  clearLog();

  // A regular file stands where a folder is needed, so the creation must fail and log the full
  // path.
  WriteFile(F("file"), B("x"));
  EXPECT_FALSE(FileSystem::CreateDirectories(P("file/sub")));
  EXPECT_THAT(logged(), ElementsAre(Message(msg::FileSystem4, P("file/sub"))));
  clearLog();

  // A resource path is refused silently, whereas the empty path above is logged.
  EXPECT_FALSE(FileSystem::CreateDirectories(u"/64000"));
  EXPECT_THAT(logged(), IsEmpty());
  EXPECT_TRUE(FileSystem::CreateParentDirectories(P("p/q/r.txt")));
  EXPECT_TRUE(FileSystem::IsDirectory(P("p/q")));
  EXPECT_FALSE(FileSystem::CreateParentDirectories(u""));
}

TEST_F(FileSystemTest, RemoveDeletesOrTrashes) {
  WriteFile(F("gone/a.txt"), B("a"));
  WriteFile(F("trashed.txt"), B("b"));
  // With false the folder goes for good together with its contents; the second call finds nothing
  // and fails.
  EXPECT_TRUE(FileSystem::Remove(P("gone"), false));
  EXPECT_FALSE(FileSystem::Exists(P("gone")));
  EXPECT_FALSE(FileSystem::Remove(P("gone"), false));
  EXPECT_FALSE(FileSystem::Remove(u"", false));
  EXPECT_FALSE(FileSystem::Remove(u"/64990", false));
  EXPECT_FALSE(FileSystem::Remove(u"/64990", true));
  EXPECT_TRUE(FileSystem::Exists(u"/64990"));

  // With true the file moves to the trash under XDG_DATA_HOME, which the fixture points into the
  // test's own folder.
  EXPECT_TRUE(FileSystem::Remove(P("trashed.txt"), true));
  EXPECT_FALSE(FileSystem::Exists(P("trashed.txt")));
  EXPECT_TRUE(std::filesystem::exists(root() / "data/Trash/files/trashed.txt"));
}

TEST_F(FileSystemTest, UniqueTempFilePathCreatesAHexNamedFile) {
  const String a = FileSystem::UniqueTempFilePath();
  const String b = FileSystem::UniqueTempFilePath();
  EXPECT_NE(a, b);
  const std::string name = ToUTF8(FileSystem::FileName(a));
  // The pattern must match the whole name, and it takes upper-case hex digits only.
  EXPECT_THAT(name, ::testing::MatchesRegex("tmp[0-9A-F]+\\.tmp"));
  EXPECT_EQ(FileSystem::ParentPath(a), FromUTF8((root() / "tmp/").string()));
  // The call makes the empty file as well as the name, so a caller who does not use it has a file
  // to remove.
  EXPECT_TRUE(FileSystem::Exists(a));
  EXPECT_EQ(FileSystem::Size(a), 0);
}

TEST_F(FileSystemTest, ProcessPaths) {
  // The volume is found even though no part of this path below the work folder exists.
  EXPECT_EQ(FileSystem::VolumePath(P("not/yet/there.txt")).str().back(), u'/');
  EXPECT_EQ(FileSystem::VolumePath(u"/"), u"/");
  EXPECT_EQ(FileSystem::VolumePath(u"/64000"), u"");
  // This ties the test to the name of its executable; renaming the target breaks it.
  EXPECT_EQ(FileSystem::FileName(FileSystem::ModulePath()), u"test_io");
  const String initial = FileSystem::InitialDirectory();
  EXPECT_TRUE(initial.endsWith(u"/"));
  // P("") ends with a slash, as the initial directory does, so the two would be equal if the
  // directory were read late.
  EXPECT_NE(initial, P(""));  // taken before the test changed the current directory
}

}  // namespace
}  // namespace qil
