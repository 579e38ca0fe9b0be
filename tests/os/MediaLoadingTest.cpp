// FFmpeg's libraries in the media layer: not mapped until media is first used, and when one of
// them cannot be loaded (a broken file, or a library that lacks a function) every kind of media
// operation fails cleanly with the library named. This executable does not link FFmpeg; each
// broken install is tried in a child process started with LD_LIBRARY_PATH on a folder that
// holds the broken file, since the loader reads that path only when a process starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/version_major.h>
#include <libavutil/version.h>  // LIBAVUTIL_VERSION_MAJOR: the library files the layer opens
}

#include "os/media/AudioDecoder.hpp"
#include "os/media/AudioEncoder.hpp"
#include "os/media/VideoEncoder.hpp"
#include "os/media/VideoSession.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TempDirectory.hpp"

namespace qil::test {
namespace {

namespace fs = std::filesystem;
namespace media = os::media;

bool Mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  const std::string text{std::istreambuf_iterator<char>(maps), {}};
  return text.find(name) != std::string::npos;
}

// A memory source with bytes no demuxer takes: the failure an unreadable file gives.
struct NoBytes final : media::ByteSource {
  int64_t length() override { return 0; }
  int64_t read(uint8_t*, int64_t) override { return 0; }
  int64_t seek(int64_t, int) override { return 0; }
};

TEST(MediaLibraries, MappedOnlyOnceMediaIsUsed) {
  ASSERT_FALSE(Mapped("libavcodec.so")) << "FFmpeg is mapped before any media was used";
  ASSERT_FALSE(Mapped("libavformat.so"));
  EXPECT_TRUE(media::CanEncode(media::VideoFormat::Uncompressed));
  EXPECT_TRUE(Mapped("libavcodec.so"));
  EXPECT_TRUE(Mapped("libavformat.so"));

  // The loaded table does the work: an uncompressed AVI of two frames is written and named.
  const TempDirectory dir("qil-media-loading");
  ASSERT_FALSE(dir.path().empty());
  media::VideoEncoderSettings settings;
  settings.path = dir.file("two.avi");
  settings.width = 4;
  settings.height = 2;
  settings.format = media::VideoFormat::Uncompressed;
  settings.scale = 1;
  settings.rate = 10;
  settings.timeNum = 1;
  settings.timeDen = 10;
  settings.layout = media::PixelLayout::BGR24;
  settings.stride = 12;
  settings.bottomUp = true;
  const std::vector<uint8_t> pixels(24, 0x80);
  media::VideoEncoder encoder;
  ASSERT_TRUE(encoder.open(settings)) << encoder.error();
  EXPECT_TRUE(encoder.writeFrame(pixels.data(), 0, 1));
  EXPECT_TRUE(encoder.writeFrame(pixels.data(), 1, 1));
  ASSERT_TRUE(encoder.finish()) << encoder.error();
  EXPECT_GT(fs::file_size(settings.path), 24u * 2);
}

// Runs in the child: each entry point fails as on a file it cannot read, naming `library`,
// and nothing crashes. Exits 0 when every check held.
[[noreturn]] void TryEveryOperation(const std::string& library) {
  int failed = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "check failed: %s\n", what);
      ++failed;
    }
  };
  auto names = [&](const std::string& error) { return error.find(library) != std::string::npos; };
  // A file that is there, this test's source: what fails, fails for the library.
  const std::string path = __FILE__;
  check(fs::is_regular_file(path), "the file to open is there");

  check(!media::CanEncode(media::VideoFormat::Uncompressed), "CanEncode");
  check(media::EncoderName(media::VideoFormat::H264).empty(), "EncoderName");
  check(media::CountAudioEncoders(media::AudioCodec::AAC) == 0, "CountAudioEncoders");
  check(media::OpenAudioFile(path) == nullptr, "OpenAudioFile");
  NoBytes none;
  check(media::OpenAudioSource(none) == nullptr, "OpenAudioSource");

  std::string error;
  check(media::MediaSource::OpenFile(path, &error) == nullptr && names(error),
        "MediaSource::OpenFile");
  error.clear();
  const uint8_t bytes[16] = {};
  check(media::MediaSource::OpenMemory(bytes, sizeof bytes, &error) == nullptr && names(error),
        "MediaSource::OpenMemory");
  std::unique_ptr<media::MediaSource> source;
  check(!media::CreateMediaSource(path, &source, &error) && !source, "CreateMediaSource");

  media::AudioEncoder audio;
  check(audio.openSource(path) == media::SourceStep::Open && names(audio.error()),
        "AudioEncoder::openSource");
  check(audio.configureOutput(media::AudioCodec::AAC) != media::OutputStep::None &&
            names(audio.error()),
        "AudioEncoder::configureOutput");
  check(audio.configureContainer(media::AudioContainer::MPEG4) != media::ContainerStep::None,
        "AudioEncoder::configureContainer");
  check(audio.encodeToFile("/nonexistent/out.m4a") != media::EncodeStep::None,
        "AudioEncoder::encodeToFile");

  media::VideoEncoder video;
  media::VideoEncoderSettings settings;
  settings.path = "/nonexistent/out.avi";
  settings.width = 4;
  settings.height = 2;
  settings.format = media::VideoFormat::Uncompressed;
  settings.layout = media::PixelLayout::BGR24;
  settings.stride = 12;
  settings.bottomUp = true;
  check(!video.open(settings) && names(video.error()) && !video.isOpen(), "VideoEncoder::open");
  check(media::Startup() == 0, "Startup");
  std::exit(failed == 0 ? 0 : 1);
}

// The folder of broken libraries, one per run: the test makes it and names it in its
// environment, where the child that a death test starts (which runs the test again up to that
// point) finds it; the child leaves it to the test.
class BrokenRoot {
 public:
  BrokenRoot() {
    if (const char* inherited = std::getenv(kVariable)) {
      path_ = inherited;
      return;
    }
    made_.emplace("qil-media-broken");
    path_ = made_->path();
    if (!path_.empty()) named_.emplace(kVariable, path_);
  }
  const fs::path& path() const { return path_; }

 private:
  static constexpr const char* kVariable = "QIL_MEDIA_BROKEN_ROOT";
  std::optional<TempDirectory> made_;
  std::optional<ScopedEnv> named_;
  fs::path path_;
};

struct BrokenInstall {
  const char* name;
  std::string library;  // the file put in its place
  const char* copyOf;   // that file's content; null: an empty file
  std::string named;    // what every error and the one line on stderr name
};

TEST(MediaLibrariesDeathTest, BrokenInstallFailsEveryOperationCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string avutil = "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR);
  // The last library opened: no other library of FFmpeg needs it.
  const std::string avformat = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
  const BrokenInstall cases[] = {
      // Not a library at all: the first library cannot be opened.
      {"EmptyFile", avutil, nullptr, avutil},
      // Another library under the name: its functions are missing.
      {"OtherLibrary", avformat, "/lib/x86_64-linux-gnu/libz.so.1",
       avformat + " has no function av_"},
  };
  const BrokenRoot broken;
  const fs::path& root = broken.path();
  ASSERT_FALSE(root.empty());
  const ScopedEnv libraryPath("LD_LIBRARY_PATH", std::getenv("LD_LIBRARY_PATH"));
  for (const BrokenInstall& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / c.name;
    fs::create_directories(dir);
    if (c.copyOf == nullptr) {
      std::ofstream(dir / c.library).flush();
    } else {
      ASSERT_TRUE(fs::exists(c.copyOf));
      fs::copy_file(c.copyOf, dir / c.library, fs::copy_options::overwrite_existing);
    }
    libraryPath.set(dir.string());
    EXPECT_EXIT(TryEveryOperation(c.named), testing::ExitedWithCode(0),
                "FFmpeg is not available.*" + c.named);
  }
}

}  // namespace
}  // namespace qil::test
