// EngineResource: the per-user cache folder and the extraction of built-in resources.
#include "io/BinaryReader.hpp"
#include "io/FileSystem.hpp"
#include "io/ZIPReader.hpp"
#include "os/shell/Shell.hpp"
#include "text/Format.hpp"

namespace qil::EngineResource {
namespace {

struct TableEntry {
  bool isZip;
  const char16_t* fileName;
};

// Indexed by resource number - 64000; only the face-detection data are listed.
constexpr int32_t kTableSize = 42;
const TableEntry& Entry(int32_t n) {
  static const TableEntry kNone{false, u""};
  static const TableEntry kFacePhoto{true, u"facePhoto.xml"};
  static const TableEntry kFaceAnime{true, u"faceAnime.xml"};
  if (n == 40) return kFacePhoto;
  if (n == 41) return kFaceAnime;
  return kNone;
}

String& CachedDirectory() {
  static String directory;
  return directory;
}

}  // namespace

String CacheDirectory() {
  String& directory = CachedDirectory();
  if (directory.empty()) {
    const std::string folder = os::UserCacheFolder();
    directory = folder.empty()
                    ? String(u"_TEMP/")
                    : FromUTF8(folder) + u"/Quillon/" + Format(int32_t{20160310}) + u"/x64/";
  }
  return directory;
}

void ForgetCacheDirectoryForTest() {
  CachedDirectory().clear();
}

String Path(int32_t n) {
  if (n < 0 || n >= kTableSize) {
    return String();
  }
  const TableEntry& entry = Entry(n);
  const String path = CacheDirectory() + entry.fileName;
  // A ZIP's extraction answers true even when an entry failed: the file must be there.
  if (FileSystem::Exists(path) || (Extract(n, entry.isZip) && FileSystem::Exists(path))) {
    return path;
  }
  return String();
}

bool Extract(int32_t n, bool isZip) {
  BinaryReader reader(u"/" + Format(64000 + n));
  if (!reader.isOpened()) {
    return false;
  }
  if (isZip) {
    ZIPReader zip;
    return zip.open(reader) && zip.extractAll(CacheDirectory());
  }
  // Saved beside its name and renamed into place once complete, so a process that reads the
  // folder at the same time finds the whole file or none.
  return reader.readAll().save(CacheDirectory() + Entry(n).fileName);
}

}  // namespace qil::EngineResource
