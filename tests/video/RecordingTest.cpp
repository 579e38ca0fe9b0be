// Screen recording: Ctrl+PrintScreen starts a recording of the presented frames into an MP4
// file under Screenshot/ and stops it again; the file decodes to one frame per present at 60
// frames per second. Runs on the recording GPU back end, whose back buffer is CPU memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/D3D11SwapChain.hpp"
#include "graphics/GraphicsTestSupport.hpp"
#include "io/FileSystem.hpp"
#include "support/NullPlatform.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qil {
namespace {

namespace fs = std::filesystem;

class Keys : public NullInput {
 public:
  const KeyboardState& getKeyboard() const override { return keyboard; }
  KeyboardState keyboard;
};

struct Probe {
  int frames = 0;
  double fps = 0;
  int width = 0, height = 0;
  AVCodecID codec = AV_CODEC_ID_NONE;
};

Probe Count(const std::string& path) {
  Probe probe;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return probe;
  avformat_find_stream_info(format, nullptr);
  int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index >= 0) {
    AVStream* stream = format->streams[index];
    probe.fps = av_q2d(stream->avg_frame_rate);
    probe.width = stream->codecpar->width;
    probe.height = stream->codecpar->height;
    probe.codec = stream->codecpar->codec_id;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      probe.frames += packet->stream_index == index;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return probe;
}

std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> files;
  if (fs::exists(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  }
  return files;
}

TEST(ScreenRecording, CtrlPrintScreenRecordsEveryPresentedFrameToAnMP4UnderScreenshot) {
  os::gpu::RecordingDriver driver;
  test::GraphicsEngine engine(&driver, {}, [](ComponentTable& table) {
    table[SlotIndex(ComponentSlot::Input)] = [] { return MakeComponent<Keys>(); };
    table[SlotIndex(ComponentSlot::Window)] = [] { return MakeComponent<NullWindow>(); };
  });
  ASSERT_TRUE(QuillonEngine::instance->get<IQuillonWindow>()->init());  // client size 640 x 480
  ASSERT_TRUE(engine.graphics().init());
  ASSERT_TRUE(engine.graphics().resizeBuffers({320, 240}));
  const fs::path folder = fs::path(ToUTF8(FileSystem::InitialDirectory())) / "Screenshot";
  fs::remove_all(folder);
  auto* keys = static_cast<Keys*>(QuillonEngine::instance->get<IQuillonInput>());
  D3D11SwapChain* chain = engine.graphics().getSwapChain();
  // Presents come at 60 Hz, one frame time apart on the present clock, and the writer keeps
  // up with them (it drops a frame only when it falls behind).
  double now = 0;
  chain->setPresentClock([&now] { return now; });
  auto present = [&] {
    now += 1 / 60.0;
    const bool presented = engine.graphics().present();
    chain->waitForRecording();
    return presented;
  };

  auto press = [&](bool control) {
    keys->keyboard.current[0x11] = control;
    keys->keyboard.current[0x2C] = 1;
    keys->keyboard.previous[0x2C] = 0;
    EXPECT_TRUE(present());
    keys->keyboard.previous[0x2C] = 1;  // held, not pressed again
  };
  press(true);
  ASSERT_TRUE(chain->isRecording()) << ::testing::PrintToString(engine.logger().utf8Texts());
  const int frames = 12;
  for (int i = 1; i < frames; ++i) ASSERT_TRUE(present());
  press(false);  // PrintScreen alone during a recording writes a PNG and records the frame
  press(true);   // stops: the frame of this present is not recorded
  EXPECT_FALSE(chain->isRecording());
  // The writer thread completes the file.
  chain->waitForRecording();

  std::vector<fs::path> movies, shots;
  for (const fs::path& file : Files(folder)) {
    (file.extension() == ".mp4" ? movies : shots).push_back(file);
  }
  ASSERT_EQ(movies.size(), 1u);
  EXPECT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots.empty() ? "" : shots[0].extension().string(), ".png");
  const Probe probe = Count(movies[0].string());
  EXPECT_EQ(probe.codec, AV_CODEC_ID_H264);
  EXPECT_EQ(probe.frames, frames + 1);
  EXPECT_NEAR(probe.fps, 60.0, 0.5);
  // The window's client size, the back buffer scaled to it.
  EXPECT_EQ(probe.width, 640);
  EXPECT_EQ(probe.height, 480);
  fs::remove_all(folder);

  // A window with odd sides is recorded a row and a column smaller.
  QuillonEngine::instance->get<IQuillonWindow>()->resize({321, 241});
  press(true);
  ASSERT_TRUE(chain->isRecording());
  press(true);
  chain->waitForRecording();
  movies = Files(folder);
  ASSERT_EQ(movies.size(), 1u);
  const Probe odd = Count(movies[0].string());
  EXPECT_EQ(odd.frames, 1);
  EXPECT_EQ(odd.width, 320);
  EXPECT_EQ(odd.height, 240);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qil
