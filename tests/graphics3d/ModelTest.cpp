// OBJ models: the reader's conversion from text, and the model component with OBJ and MTL
// files written into a scratch folder (recording GPU back end).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>  // mkfifo

#include "graphics3d/Graphics3DTestSupport.hpp"
#include "graphics3d/ObjReader.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

namespace fs = std::filesystem;
namespace gpu = os::gpu;
using test::Graphics3DEngine;

ObjContents Read(const std::string& text, const std::string& base = "") {
  return ReadObj(text, base);
}

// An axis-aligned cube with eight shared corners, wound counter-clockwise seen from outside
// as right-handed authoring tools write it.
const char kCube[] =
    "v -1 -1 -1\nv 1 -1 -1\nv -1 1 -1\nv 1 1 -1\nv -1 -1 1\nv 1 -1 1\nv -1 1 1\nv 1 1 1\n"
    "f 1 3 2\nf 2 3 4\nf 5 6 7\nf 7 6 8\nf 1 2 5\nf 5 2 6\nf 3 7 4\nf 4 7 8\nf 1 5 3\nf 3 5 7\n"
    "f 2 4 6\nf 6 4 8\n";

TEST(ObjReaderTest, TwoShapesInOrderWithUvFlippedAndDefaults) {
  ObjContents c = Read(
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.75\nvn 0 0 1\n"
      "o first\nf 1/1/1 2/1/1 3/1/1\n"
      "o second\nf 1 2 3\n");
  ASSERT_TRUE(c.error.empty()) << ToUTF8(c.error);
  ASSERT_EQ(c.shapes.size(), 2u);
  EXPECT_EQ(c.shapes[0].name, u"first");
  EXPECT_EQ(c.shapes[1].name, u"second");
  const MeshData& first = c.shapes[0].mesh;
  ASSERT_EQ(first.vertices.size(), 3u);
  EXPECT_EQ(first.indices, (Array<uint32_t>{0, 1, 2}));
  EXPECT_EQ(first.vertices[1].position, (Float3{1, 0, 0}));
  EXPECT_EQ(first.vertices[0].texcoord, (Float2{0.25f, 0.25f}));
  EXPECT_EQ(first.vertices[0].normal, (Float3{0, 0, 1}));
  // No vt: (0, 0); no vn: computed from the winding as given.
  const MeshData& second = c.shapes[1].mesh;
  EXPECT_EQ(second.vertices[2].texcoord, (Float2{0, 0}));
  EXPECT_NEAR(second.vertices[2].normal.z, 1.0f, 1e-6f);
  EXPECT_EQ(c.shapes[0].material, -1);
  EXPECT_FALSE(c.shapes[0].materialMissing);
}

TEST(ObjReaderTest, SharedCornersGetComputedDiagonalNormals) {
  ObjContents c = Read(kCube);
  ASSERT_EQ(c.shapes.size(), 1u);
  const MeshData& cube = c.shapes[0].mesh;
  ASSERT_EQ(cube.vertices.size(), 8u);
  ASSERT_EQ(cube.indices.size(), 36u);
  const float d = 1.0f / std::sqrt(3.0f);
  // Counter-clockwise seen from outside in a right-handed file: taken as given, the cube is
  // mirrored in the engine's left-handed space and its normals point outwards, to the side
  // from which its faces now run clockwise (its front).
  for (const MeshVertex& v : cube.vertices) {
    EXPECT_NEAR(std::fabs(v.normal.x), d, 1e-5f);
    EXPECT_NEAR(v.normal.x * v.position.x + v.normal.y * v.position.y + v.normal.z * v.position.z,
                std::sqrt(3.0f), 1e-4f);
  }
}

TEST(ObjReaderTest, BadIndicesAreDroppedOrTakenAsAbsent) {
  ObjContents c = Read(
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nvn 0 0 -1\n"
      "f 1 2 9\n"              // position out of range: dropped
      "f 1/5/7 2/1/1 3/1/1\n"  // texcoord and normal of the first corner out of range
      "f -9 1 2\n");           // relative index before the first vertex: dropped
  ASSERT_TRUE(c.error.empty()) << ToUTF8(c.error);
  ASSERT_EQ(c.shapes.size(), 1u);
  const MeshData& mesh = c.shapes[0].mesh;
  ASSERT_EQ(mesh.indices.size(), 3u);
  EXPECT_EQ(mesh.vertices[0].texcoord, (Float2{0, 0}));
  for (uint32_t index : mesh.indices) EXPECT_LT(index, mesh.vertices.size());
  // A triangle-less file has no shape.
  EXPECT_TRUE(Read("v 0 0 0\nv 1 0 0\nl 1 2\n").shapes.empty());
  EXPECT_TRUE(Read("f 1 2 3\n").shapes.empty());
}

class ModelComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    dir_ = folder_.path();
    fs::create_directories(dir_ / "m:odels");
    engine_ = std::make_unique<Graphics3DEngine>(&driver_);
    ASSERT_TRUE(engine_->graphics().init());
    engine_->logger().clear();
  }
  void TearDown() override { engine_.reset(); }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / "m:odels" / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Beside the model's folder "secret.<kind>" holding `secret`; in it "sub/inner.<kind>"
  // holding `inner`, links to the secret file (absolute "outside.<kind>", relative
  // "sub/climbing.<kind>"), a link "away" to the folder above, a link "alias.<kind>" to the
  // inner file, and a FIFO "fifo.<kind>". The secret file's path.
  std::string plant(const std::string& kind, const std::string& secret, const std::string& inner) {
    const fs::path models = dir_ / "m:odels";
    const std::string outside = (dir_ / ("secret." + kind)).string();
    std::ofstream(outside, std::ios::binary) << secret;
    fs::create_directories(models / "sub");
    write("sub/inner." + kind, inner);
    fs::create_symlink(outside, models / ("outside." + kind));
    fs::create_symlink("../../secret." + kind, models / "sub" / ("climbing." + kind));
    fs::create_directory_symlink(dir_, models / "away");
    fs::create_symlink("sub/inner." + kind, models / ("alias." + kind));
    EXPECT_EQ(::mkfifo((models / ("fifo." + kind)).c_str(), 0600), 0);
    return outside;
  }

  test::TempDirectory folder_{"qil-model"};
  fs::path dir_;
  gpu::RecordingDriver driver_;
  std::unique_ptr<Graphics3DEngine> engine_;
};

TEST_F(ModelComponent, MaterialsAndTexturePaths) {
  write("a.mtl",
        "newmtl wood\nKa 0.1 0.2 0.3\nKd 0.5 0.6 0.7\nKs 1 1 1\nNs 12\nNi 1.5\nd 0.75\nillum 2\n"
        "map_Ka amb.png\nmap_Kd -s 1 1 1 wood.png\nmap_Ks shine.png\nmap_Ns ns.png\n"
        "norm n.png\nbump b.png\n"
        "newmtl plain\nKd 1 0 0\n");
  std::string obj = write("a.obj",
                          "mtllib a.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                          "o board\nusemtl wood\nf 1 2 3\n"
                          "o red\nusemtl plain\nf 1 3 2\n");
  const uint32_t id = engine_->models().load(FromUTF8(obj));
  ASSERT_NE(id, 0u) << ::testing::PrintToString(engine_->logger().utf8Texts());
  const ModelData& model = engine_->models().getModelData(id);
  ASSERT_TRUE(model.loaded);
  ASSERT_EQ(model.parts.size(), 2u);
  const Material& wood = model.parts[0].material;
  const std::string base = (dir_ / "m:odels").string() + "//";
  EXPECT_EQ(wood.name, u"wood");
  EXPECT_EQ(wood.ambient, ColorF(0.1f, 0.2f, 0.3f, 1));
  EXPECT_EQ(wood.diffuse, ColorF(0.5f, 0.6f, 0.7f, 1));
  EXPECT_FLOAT_EQ(wood.shininess, 12);
  EXPECT_FLOAT_EQ(wood.ior, 1.5f);
  EXPECT_FLOAT_EQ(wood.dissolve, 0.75f);
  EXPECT_EQ(wood.illum, 2);
  EXPECT_EQ(ToUTF8(wood.ambientTexture), base + "amb.png");
  EXPECT_EQ(ToUTF8(wood.diffuseTexture), base + "wood.png");
  EXPECT_EQ(ToUTF8(wood.specularTexture), base + "shine.png");
  EXPECT_EQ(ToUTF8(wood.normalTexture), base + "ns.png");
  const Material& plain = model.parts[1].material;
  EXPECT_EQ(plain.name, u"plain");
  EXPECT_TRUE(plain.diffuseTexture.empty());
  for (const ModelPart& part : model.parts) {
    EXPECT_NE(part.mesh.id(), 0u);
    EXPECT_EQ(part.mesh.indexCount(), 3u);
  }
  EXPECT_TRUE(engine_->logger().texts().empty());
}

TEST_F(ModelComponent, FacesWithoutMaterialLogOncePerShape) {
  write("lib.mtl", "newmtl only\nKd 1 1 1\n");
  std::string obj = write("b.obj",
                          "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                          "o one\nf 1 2 3\nf 1 3 2\no two\nf 1 2 3\n");
  const uint32_t id = engine_->models().load(FromUTF8(obj));
  ASSERT_NE(id, 0u);
  EXPECT_EQ(engine_->models().getModelData(id).parts.size(), 2u);
  EXPECT_EQ(engine_->logger().texts(),
            (std::vector<String>{u"OBJ ファイル: Material が見つかりません。",
                                 u"OBJ ファイル: Material が見つかりません。"}));
  EXPECT_TRUE(engine_->models().getModelData(id).parts[0].material.name.empty());
}

TEST_F(ModelComponent, MaterialLibrariesComeOnlyFromTheModelsFolderAndBelow) {
  // A library outside the model's folder, named by a climbing and by an absolute path, or
  // reached through a link; a FIFO and a folder inside it; a library inside, direct or linked.
  const std::string secret = plant("mtl", "newmtl secret\nKd 1 0 0\n", "newmtl inner\nKd 0 1 0\n");
  struct Case {
    std::string library;
    const char* material;  // the part's material, "" for none
    bool refused;          // as lying outside, with a warning
  };
  const Case cases[] = {
      {"../secret.mtl", "", true},
      {"sub/../../secret.mtl", "", true},
      {secret, "", true},
      {"outside.mtl", "", true},
      {"sub/climbing.mtl", "", true},
      {"away/secret.mtl", "", true},
      {"away/none.mtl", "", true},  // not there, but its way leads out
      // No regular file: read as a missing library is, without waiting on the FIFO.
      {"fifo.mtl", "", false},
      {"sub", "", false},
      {"sub/inner.mtl", "inner", false},
      {"sub/../sub/./inner.mtl", "inner", false},
      {"alias.mtl", "inner", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    engine_->logger().clear();
    const std::string obj =
        write("lib.obj", "mtllib " + c.library + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl " +
                             (c.refused ? "secret" : "inner") + "\nf 1 2 3\n");
    const uint32_t id = engine_->models().load(FromUTF8(obj));
    ASSERT_NE(id, 0u) << "the model loads without the library";
    const ModelData& model = engine_->models().getModelData(id);
    ASSERT_EQ(model.parts.size(), 1u);
    EXPECT_EQ(ToUTF8(model.parts[0].material.name), c.material);
    const std::vector<std::string> refusal{
        "OBJ ファイル: モデルのフォルダーの外にあるマテリアルファイル \"" + c.library +
        "\" は読み込みません。"};
    EXPECT_EQ(engine_->logger().utf8Texts(), c.refused ? refusal : std::vector<std::string>{});
    engine_->models().release(id);
  }
}

TEST_F(ModelComponent, TexturesComeOnlyFromTheModelsFolderAndBelow) {
  // A texture outside the model's folder, named by a climbing and by an absolute path, or
  // reached through a link; a FIFO and a folder inside it; files inside, direct or linked, and
  // one not there yet.
  const fs::path models = dir_ / "m:odels";
  const std::string secret = plant("png", "png", "png");
  write("inner.png", "png");
  enum class Refusal { None, Outside, NotAFile };
  struct Case {
    std::string texture;
    Refusal refusal;
  };
  const Case cases[] = {
      {"../secret.png", Refusal::Outside},
      {"sub/../../secret.png", Refusal::Outside},
      {secret, Refusal::Outside},
      {"outside.png", Refusal::Outside},
      {"sub/climbing.png", Refusal::Outside},
      {"away/secret.png", Refusal::Outside},
      {"away/later.png", Refusal::Outside},
      {"fifo.png", Refusal::NotAFile},
      {"sub", Refusal::NotAFile},
      {"inner.png", Refusal::None},
      {"sub/../sub/./inner.png", Refusal::None},
      {"alias.png", Refusal::None},
      {"later.png", Refusal::None},
  };
  const std::string base = models.string() + "//";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texture);
    engine_->logger().clear();
    write("tex.mtl", "newmtl m\nmap_Ka " + c.texture + "\nmap_Kd " + c.texture + "\nmap_Ks " +
                         c.texture + "\nmap_Ns " + c.texture + "\n");
    const uint32_t id = engine_->models().load(FromUTF8(
        write("tex.obj", "mtllib tex.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n")));
    ASSERT_NE(id, 0u) << "the model loads without the texture";
    const Material& material = engine_->models().getModelData(id).parts[0].material;
    const std::string path = c.refusal == Refusal::None ? base + c.texture : "";
    for (const String* texture : {&material.ambientTexture, &material.diffuseTexture,
                                  &material.specularTexture, &material.normalTexture}) {
      EXPECT_EQ(ToUTF8(*texture), path);
    }
    const std::string warning =
        c.refusal == Refusal::Outside
            ? "OBJ ファイル: モデルのフォルダーの外にあるテクスチャ \"" + c.texture +
                  "\" は使いません。"
            : "OBJ ファイル: テクスチャ \"" + c.texture + "\" はファイルではありません。";
    EXPECT_EQ(engine_->logger().utf8Texts(), c.refusal == Refusal::None
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>(4, warning));
    engine_->models().release(id);
  }
}

TEST_F(ModelComponent, FailuresGiveIdZero) {
  IQuillonModel& models = engine_->models();
  EXPECT_EQ(models.load(String()), 0u);
  EXPECT_EQ(engine_->logger().texts(), (std::vector<String>{u"CModel: 空のファイルパスです。"}));
  engine_->logger().clear();
  // Missing, a folder, and a FIFO that no one writes (refused, not waited on).
  const fs::path fifo = dir_ / "fifo.obj";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& unreadable : {dir_ / "none.obj", dir_ / "m:odels", fifo}) {
    EXPECT_EQ(models.load(FromUTF8(unreadable.string())), 0u);
    EXPECT_EQ(engine_->logger().texts(),
              (std::vector<String>{FromUTF8("Cannot open file [" + unreadable.string() + "]\n"),
                                   u"CModel: Model の作成に失敗しました。"}));
    engine_->logger().clear();
  }
  EXPECT_EQ(models.load(FromUTF8(write("empty.obj", "# nothing\nv 0 0 0\n"))), 0u);
  EXPECT_EQ(engine_->logger().texts(),
            (std::vector<String>{u"CModel: Model の作成に失敗しました。"}));
  EXPECT_FALSE(models.getModelData(0).loaded);
  EXPECT_TRUE(models.getModelData(777).parts.empty());
}

TEST_F(ModelComponent, ReleaseFreesThePartsMeshes) {
  const uint32_t id = engine_->models().load(FromUTF8(write("cube.obj", kCube)));
  ASSERT_NE(id, 0u);
  const uint32_t mesh = engine_->models().getModelData(id).parts[0].mesh.id();
  ASSERT_TRUE(engine_->meshes().table().contains(mesh));
  engine_->models().release(id);
  EXPECT_FALSE(engine_->meshes().table().contains(mesh));
}

}  // namespace
}  // namespace qil
