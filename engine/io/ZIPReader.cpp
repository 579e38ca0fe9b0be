// ZIPReader on libzip: archives from files (zip_open) or memory (zip_source_buffer_create),
// streamed extraction (zip_fopen_index / zip_fread, which checks the CRC at the end). libzip is
// opened through the run-time loader the first time an archive is opened: a start that finds
// its fonts extracted already never needs it (nor the cryptography library it brings along).
#include "io/ZIPReader.hpp"

#include <zip.h>  // the library's types; its functions are looked up at run time

#include <cstdio>
#include <vector>

#include "io/BinaryReader.hpp"
#include "io/FileSystem.hpp"
#include "os/fs/File.hpp"
#include "os/loader/RuntimeLibrary.hpp"

namespace qil {
namespace {

#define QIL_ZIP_FUNCTIONS(X)  \
  X(zip_discard)              \
  X(zip_error_fini)           \
  X(zip_error_init)           \
  X(zip_fclose)               \
  X(zip_fopen_index)          \
  X(zip_fread)                \
  X(zip_get_name)             \
  X(zip_get_num_entries)      \
  X(zip_open)                 \
  X(zip_open_from_source)     \
  X(zip_source_buffer_create) \
  X(zip_source_free)

struct ZipFunctions {
#define QIL_ZIP_POINTER(name) decltype(&::name) name = nullptr;
  QIL_ZIP_FUNCTIONS(QIL_ZIP_POINTER)
#undef QIL_ZIP_POINTER
};

void BindZip(os::FunctionBinder& bind, ZipFunctions& table) {
#define QIL_ZIP_FIND(name) bind(#name, table.name);
  QIL_ZIP_FUNCTIONS(QIL_ZIP_FIND)
#undef QIL_ZIP_FIND
}

#undef QIL_ZIP_FUNCTIONS

// libzip, or null when it cannot be opened: every archive then fails to open, and the reason
// is written to stderr once.
const ZipFunctions* Zip() {
  static os::RuntimeLibrary<ZipFunctions> library(
      {"libzip.so.4"}, BindZip, [](const os::LoadFailure& failure) {
        std::fprintf(stderr, "zip: libzip is not available, archives cannot be read: %s\n",
                     failure.reason.c_str());
      });
  return library.get();
}

// Entry names must stay inside the folder they are extracted to.
bool IsSafeEntryName(const String& name) {
  if (name.empty() || name[0] == u'/' || name[0] == u'\\') return false;
  size_t start = 0;
  for (size_t i = 0; i <= name.length(); ++i) {
    if (i == name.length() || name[i] == u'/' || name[i] == u'\\') {
      if (i - start == 2 && name[start] == u'.' && name[start + 1] == u'.') return false;
      start = i + 1;
    }
  }
  return true;
}

}  // namespace

struct ZIPReader::CZIPReader {
  // Set while an archive is open, which needs the library.
  const ZipFunctions* library = nullptr;
  zip_t* archive = nullptr;
  Array<String> names;
  String path;
  std::vector<uint8_t> data;  // the archive when opened from memory; outlives `archive`
  bool opened = false;

  ~CZIPReader() { close(); }

  void close() {
    if (archive != nullptr) {
      library->zip_discard(archive);
      archive = nullptr;
    }
    names.clear();
    path.clear();
    data.clear();
    data.shrink_to_fit();
    opened = false;
  }

  void listNames() {
    const zip_int64_t count = library->zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* raw =
          library->zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      std::string bytes = raw ? raw : "";
      if (bytes.size() > 511) bytes.resize(511);
      names.push_back(WidenWithCodePage(bytes, kCodePageShiftJIS));
    }
  }

  bool openFile(const String& filePath) {
    close();
    library = Zip();
    if (library == nullptr) return false;
    int error = 0;
    archive =
        library->zip_open(NarrowPath(filePath.replaced(u'\\', u'/')).c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
      return false;
    }
    path = filePath;
    opened = true;
    listNames();
    return true;
  }

  bool openReader(IReader& reader) {
    close();
    if (!reader.isOpened()) {
      return false;
    }
    const int64_t available = reader.size() - reader.getPos();
    data.resize(available > 0 ? static_cast<size_t>(available) : 0);
    const int64_t got = data.empty() ? 0 : reader.read(data.data(), available);
    data.resize(got > 0 ? static_cast<size_t>(got) : 0);
    library = Zip();
    if (library == nullptr) {
      data.clear();
      return false;
    }
    zip_error_t error;
    library->zip_error_init(&error);
    zip_source_t* source = library->zip_source_buffer_create(data.data(), data.size(), 0, &error);
    if (source != nullptr) {
      archive = library->zip_open_from_source(source, ZIP_RDONLY, &error);
      if (archive == nullptr) library->zip_source_free(source);
    }
    library->zip_error_fini(&error);
    if (archive == nullptr) {
      data.clear();
      return false;
    }
    path = u"(ByteArray)";
    opened = true;
    listNames();
    return true;
  }

  // Streams entry `index` to `target` through a temporary file beside it, which takes the
  // target's place only once the entry was read whole and its CRC matched.
  bool extractFile(uint32_t index, const String& target) {
    zip_file_t* entry = library->zip_fopen_index(archive, index, 0);
    if (entry == nullptr) {
      return false;
    }
    os::FileReplacement out;
    bool ok = out.begin(NarrowPath(target.replaced(u'\\', u'/')));
    std::vector<char> buffer(65536);
    while (ok) {
      const zip_int64_t got = library->zip_fread(entry, buffer.data(), buffer.size());
      if (got < 0) {
        ok = false;  // a read error or a CRC mismatch
      } else if (got == 0) {
        break;
      } else if (out.write(buffer.data(), got) != got) {
        ok = false;
      }
    }
    if (library->zip_fclose(entry) != 0) {
      ok = false;
    }
    return ok && out.commit();  // otherwise the replacement removes its temporary file
  }

  // The common tail of extract and extractAll for one target.
  bool extractTo(uint32_t index, const String& target) {
    if (target.endsWith(u"/")) {
      return FileSystem::CreateDirectories(target);
    }
    const String parent = FileSystem::ParentPath(target);
    if (!parent.empty() && !FileSystem::Exists(parent) && !FileSystem::CreateDirectories(parent)) {
      return false;
    }
    return extractFile(index, target);
  }
};

ZIPReader::ZIPReader() : impl_(std::make_shared<CZIPReader>()) {}

ZIPReader::ZIPReader(const String& path) : ZIPReader() {
  open(path);
}

bool ZIPReader::open(const String& path) {
  if (FileSystem::IsResource(path)) {
    BinaryReader reader(path);
    return open(reader);
  }
  return impl_->openFile(path);
}

bool ZIPReader::open(IReader& reader) {
  return impl_->openReader(reader);
}

void ZIPReader::close() {
  impl_->close();
}

bool ZIPReader::isOpened() const {
  return impl_->opened;
}

const Array<String>& ZIPReader::names() const {
  return impl_->names;
}

bool ZIPReader::extract(uint32_t index, const String& directory, const String& newName) {
  if (!impl_->opened || index >= impl_->names.size() || impl_->names[index].empty()) {
    return false;
  }
  const String& name = impl_->names[index];
  if (newName.empty() && !IsSafeEntryName(name)) {
    return false;
  }
  String base = directory;
  if (!base.empty() && !base.endsWith(u"/")) {
    base += u'/';
  }
  return impl_->extractTo(index, base + (newName.empty() ? name : newName));
}

bool ZIPReader::extractAll(const String& directory) {
  if (!impl_->opened) {
    return false;
  }
  String base;
  if (!directory.empty()) {
    FileSystem::CreateParentDirectories(directory);
    base = FileSystem::FullPath(directory);
    if (!base.endsWith(u"/")) base += u'/';
    if (!FileSystem::Exists(base)) FileSystem::CreateDirectories(base);
  }
  for (uint32_t i = 0; i < impl_->names.size(); ++i) {
    const String& name = impl_->names[i];
    if (IsSafeEntryName(name)) {
      impl_->extractTo(i, base + name);
    }
  }
  return true;
}

}  // namespace qil
