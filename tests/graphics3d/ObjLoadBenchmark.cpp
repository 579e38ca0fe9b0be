// Benchmark of OBJ loading (not a test): files made here, read by the model component's reader,
// each printed with its time and its peak memory beside the goals: a peak of at most four
// times the file, and a time linear in the file (the same megabytes a second at a tenth of
// the size; their ratio is printed). Two files of QIL_OBJ_BENCH_FACES faces (default 100000,
// what CTest runs; 10000000 is the 80 MB file of the goal): ten vertices with one-digit faces
// ("f 1 2 3", 8 bytes a face), and a grid with texture coordinates and normals, one vertex per
// position. With QIL_OBJ_BENCH_REFERENCE=1 each is also read through tinyobjloader's LoadObj,
// as the reader did before (at the full size that takes minutes and gigabytes). Each reading
// runs in a process of its own.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "graphics3d/ObjReader.hpp"
#include "graphics3d/ObjReference.hpp"
#include "os/fs/File.hpp"
#include "support/ChildProcess.hpp"
#include "support/ProcessCost.hpp"
#include "support/TestFiles.hpp"

namespace {

using qil::ObjContents;

size_t EnvCount(const char* name, size_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? size_t(std::strtoull(value, nullptr, 10)) : fallback;
}

// Ten vertices on a 3 x 3 grid and a tenth apart, faces cycling over its eight triangles.
size_t WriteTinyIndices(const std::string& path, size_t faces) {
  std::ofstream out(path, std::ios::binary);
  std::string text;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
  }
  text += "v 1 1 1\n";
  static const char* kTriangles[8] = {"f 1 2 4\n", "f 2 5 4\n", "f 2 3 5\n", "f 3 6 5\n",
                                      "f 4 5 7\n", "f 5 8 7\n", "f 5 6 8\n", "f 6 9 8\n"};
  for (size_t f = 0; f < faces; ++f) {
    text += kTriangles[f % 8];
    if (text.size() > (1 << 20)) {
      out << text;
      text.clear();
    }
  }
  out << text;
  return size_t(out.tellp());
}

// A k x k grid of quads, each two triangles, with a texture coordinate a position and one normal.
size_t WriteGrid(const std::string& path, size_t faces) {
  const size_t k = std::max<size_t>(1, size_t(std::sqrt(double(faces) / 2)));
  std::ofstream out(path, std::ios::binary);
  std::string text;
  char line[256];
  auto flush = [&] {
    if (text.size() > (1 << 20)) {
      out << text;
      text.clear();
    }
  };
  for (size_t y = 0; y <= k; ++y) {
    for (size_t x = 0; x <= k; ++x) {
      std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", double(x) / double(k),
                    double(y) / double(k), std::sin(double(x + y) * 0.01));
      text += line;
      flush();
    }
  }
  for (size_t y = 0; y <= k; ++y) {
    for (size_t x = 0; x <= k; ++x) {
      std::snprintf(line, sizeof line, "vt %.6f %.6f\n", double(x) / double(k),
                    double(y) / double(k));
      text += line;
      flush();
    }
  }
  text += "vn 0 0 1\n";
  for (size_t y = 0; y < k; ++y) {
    for (size_t x = 0; x < k; ++x) {
      const size_t a = y * (k + 1) + x + 1, b = a + 1, c = a + k + 1, d = c + 1;
      std::snprintf(line, sizeof line,
                    "f %zu/%zu/1 %zu/%zu/1 %zu/%zu/1\nf %zu/%zu/1 %zu/%zu/1 %zu/%zu/1\n", a, a, b,
                    b, c, c, b, b, d, d, c, c);
      text += line;
      flush();
    }
  }
  out << text;
  return size_t(out.tellp());
}

struct Run {
  double seconds = 0;
  double peakTimesFile = 0;
  size_t triangles = 0;
};

// Reads `path` in this process, started afresh for it (so that memory an earlier reading
// freed does not hide this one's), and prints its time, peak memory growth and triangles.
int ReadHere(const std::string& reader, const std::string& path) {
  ObjContents contents;
  const auto start = std::chrono::steady_clock::now();
  const qil::test::Cost cost = qil::test::Measure([&] {
    contents = reader == "reference" ? qil::test::ReadObjReferenceFile(path)
                                     : qil::ReadObjFile(qil::FromUTF8(path));
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  size_t triangles = 0;
  for (const qil::ObjShape& shape : contents.shapes) triangles += shape.mesh.indices.size() / 3;
  std::printf("%.6f %lld %zu\n", seconds, static_cast<long long>(cost.peakGrowth), triangles);
  return 0;
}

std::string FolderOf(const std::string& path) {
  return path.substr(0, path.find_last_of('/'));
}

Run Measure(const std::string& self, const std::string& reader, const std::string& path,
            size_t fileBytes) {
  Run run;
  qil::test::ChildProcess child(self, {"--read", reader, path}, FolderOf(path), {});
  long long peak = -1;
  // The reference reading of the largest file takes minutes.
  if (child.wait(3600) != 0 ||
      std::sscanf(child.out().c_str(), "%lf %lld %zu", &run.seconds, &peak, &run.triangles) != 3) {
    run.triangles = 0;
  }
  run.peakTimesFile = double(peak) / double(fileBytes);
  return run;
}

void Report(const char* file, const char* reader, size_t faces, size_t bytes, const Run& run) {
  const double megabytes = double(bytes) / 1e6;
  std::printf(
      "%-12s %-16s %9zu faces %8.1f MB  %8.2f s  %7.1f MB/s  peak %5.2f x the file "
      "(goal <= 4)  %zu triangles\n",
      file, reader, faces, megabytes, run.seconds, megabytes / run.seconds, run.peakTimesFile,
      run.triangles);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--read") return ReadHere(argv[2], argv[3]);
  const std::string self = qil::os::ModuleFilePath();
  const size_t faces = EnvCount("QIL_OBJ_BENCH_FACES", 100000);
  const bool reference = EnvCount("QIL_OBJ_BENCH_REFERENCE", 0) == 1;
  qil::test::TempDirectory folder("qil-obj-bench");
  struct File {
    const char* name;
    size_t (*write)(const std::string&, size_t);
  };
  int status = 0;
  for (const File& file : {File{"tiny-indices", WriteTinyIndices}, File{"grid", WriteGrid}}) {
    // A tenth of the size first: the same megabytes a second at both sizes is a linear time.
    double rate[2] = {};
    bool measured = true;
    const size_t counts[2] = {std::max<size_t>(1, faces / 10), faces};
    for (int size = 0; size < 2; ++size) {
      const std::string path = folder.file(std::string(file.name) + ".obj");
      const size_t bytes = file.write(path, counts[size]);
      const Run run = Measure(self, "streaming", path, bytes);
      Report(file.name, "streaming", counts[size], bytes, run);
      rate[size] = double(bytes) / run.seconds;
      if (run.triangles == 0) {
        status = 1;
        measured = false;
      }
      if (reference) {
        Report(file.name, "tinyobjloader", counts[size], bytes,
               Measure(self, "reference", path, bytes));
      }
    }
    // A failed reading has no time, so there is no ratio to give.
    if (measured) {
      std::printf(
          "%-12s %-16s megabytes a second at the full size %.2f x those at a tenth "
          "(goal about 1: a time linear in the file)\n",
          file.name, "streaming", rate[1] / rate[0]);
    } else {
      std::printf("%-12s %-16s linearity not measured: a reading failed\n", file.name, "streaming");
    }
  }
  return status;
}
