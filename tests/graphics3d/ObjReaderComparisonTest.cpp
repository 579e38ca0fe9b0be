// The streaming OBJ reader gives what tinyobjloader's LoadObj gave (ObjReference): the same
// shapes, names, vertices to the bit, indices, materials and error texts, on a table of odd
// files and on a few hundred random ones made from every kind of line, number and index form
// the format has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "graphics3d/ObjReader.hpp"
#include "graphics3d/ObjReference.hpp"
#include "support/TestFiles.hpp"

namespace qil::test {
namespace {

// Each text goes through both readers with the same material folder, and the test asks that
// ObjDifference of the two results is the empty string. The expected values are therefore not
// written down here: they are whatever the reference reader gives. The fixture puts this small
// library into a temporary folder before a test body runs, so `mtllib lib.mtl` finds materials a,
// b and c, while names such as zz stay unknown. One test walks a fixed table and some assembled
// polygons, the other feeds texts from a seeded generator.
constexpr char kLibrary[] =
    "newmtl a\nKd 1 0 0\nmap_Kd a.png\nnewmtl b\nKd 0 1 0\nNs 20\nnewmtl c\nKa 0.5 0.5 0.5\n";

class ObjReaderComparison : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the folder exists when the library is
  // written into it.
  ObjReaderComparison() { WriteFile(folder_.file("lib.mtl"), kLibrary); }
  // The slash at the end is needed: the reference joins base and library name with nothing between
  // them.
  std::string base() const { return folder_.path() + "/"; }
  // EXPECT rather than ASSERT lets the remaining texts run after a mismatch, and the message
  // carries the whole text so that a random file can be replayed by hand.
  void expectSame(const std::string& text) {
    const ObjContents want = ReadObjReference(text, base());
    const ObjContents got = ReadObj(text, base());
    EXPECT_EQ(ObjDifference(got, want), "") << "for the text:\n" << text;
  }

 private:
  TempDirectory folder_{"qil-obj-comparison"};
};

TEST_F(ObjReaderComparison, OddFilesReadAlike) {
  const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  const std::string wide = "v 0 0 0\nv 3 0 0\nv 3 1 0\nv 0 1 0\n";
  // A concave outline in the x-z plane (an "L"), and one whose first corners are collinear.
  const std::string ell = "v 0 0 0\nv 2 0 0\nv 2 0 1\nv 1 0 1\nv 1 0 2\nv 0 0 2\n";
  const std::string line = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\n";
  const char* const texts[] = {
      "",
      "\n\n",
      "# only a comment",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3",  // no line end at the end
      "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n",
      "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3\r",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\0 4\n",
      "  \tv 0 0 0\n\tv 1 0 0\nv\t0 1 0\nf\t1  2\t3\n",
      "v .5 -.5 +2\nv 1e1 1E-1 -0\nv 1.23456789012 0.000000001 12345678901234567890\n"
      "v 1e400 0e400 -1e400\nv 1.2.3 1e 1e+\nv - . +.\nv 5x 1,5 0x10\nf 1 2 3\nf 4 5 6\n",
      "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n",  // faces before their vertices
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nf -1 -2 -9\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.75\nvn 0 0 1\n"
      "f 1/1/1 2/1/1 3/1/1\nf 1//1 2//1 3//1\nf 1/1 2/1 3/1\nf 1/ 2/ 3/1\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 0\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 x\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1/0 2 3\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\nf 1\nf 1 2 3 \n",
      "v 0 0 0\nv 1 0 0\nl 1 2\np 1\nl 1 0\n",
      "v 0 0 0\nvw 0 0 0.5 1 0.5\nvw 1 -1 0.5\nv 1 0 0\n",
      "v 0 0 0\nvw 0 junk\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 99999999999 2 3\nf 2147483648 1 2\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\ns 1\ns off\nt crease 2/0/0 1 2\nf 1 2 3\n",
      "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\nusemtl b\nf 1 3 2\n"
      "usemtl b\nf 2 3 1\nusemtl zz\nf 1 2 3\nusemtlc\nf 3 2 1\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nmtllib lib.mtl\nf 1 2 3\nusemtl a\nf 1 3 2\n",
      "mtllib none.mtl lib.mtl\nmtllib lib.mtl\nmtllib lib\\ .mtl\nmtllib \nv 0 0 0\nv 1 0 0\n"
      "v 0 0 0\nusemtl c\nf 1 2 3\n",
      "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nusemtl a\nf 1 2 3\n",
      // Absolute by its text, though base + name finds the library: refused.
      "mtllib //lib.mtl /lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n",
      "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 9 9 9\nusemtl a\nf 1 2 3\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a b  c\nf 1 2 3\ng\nf 1 2 3\ng \nf 1 3 2\n"
      "o an object \nf 1 2 3\no\nf 2 3 1\ng x\ng y\nf 1 2 3\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\no first\nf 1 2 3\no first\nf 1 2 3\n",
  };
  // The conversion from const char* stops at the first NUL, so a text meant to go on past one has
  // to be passed with its length, as below.
  for (const char* text : texts) expectSame(text);
  // NUL bytes inside lines, which the texts above cannot hold.
  const char nuls[] = "v 0 0 0\nv 1\0 0 0\nv 0 1 0\n\0f 9\nf 1 2 3\n";
  // Subtracting 1 drops only the terminator the compiler adds; the two NULs inside are kept.
  expectSame(std::string(nuls, sizeof nuls - 1));
  // Quads split along either diagonal, one corner not read yet at the group's end, and one
  // read before it.
  expectSame(square + "f 1 2 3 4\n");
  // The 3 x 1 rectangle has equal diagonals (9 + 1 = 10 squared, both ways), so length alone does
  // not choose the split. The second face starts one corner later, which shows how a tie depends
  // on the starting corner.
  expectSame(wide + "f 1 2 3 4\nf 2 3 4 1\n");
  expectSame(square + "f 1 2 3 5\nv 2 2 0\n");
  // Corner 5 is the vertex on the line after the first face. `g next` closes that group with the
  // vertex already known, and the second face can use it from the start.
  expectSame(square + "f 1 2 3 5\nv 2 2 0\ng next\nf 1 2 3 5\n");
  expectSame(square + "usemtl q\nf 1 2 3 5\nv 2 2 0\nusemtl r\nf 1 2 3 5\n");
  // Polygons: convex, concave, starting collinear, with a corner out of range, degenerate.
  expectSame(ell + "f 1 2 3 4 5 6\nf 6 5 4 3 2 1\n");
  // Five vertices exist, so 9 is out of range; the last face repeats one corner and has no area.
  expectSame(line + "f 1 2 3 4 5\nf 1 2 3 4 9\nf 1 1 1 1 1\n");
  // The added vertex is number 5, in the middle of the square, which makes the first outline
  // concave. Relative indices count back from it: -1 is 5 and -5 is 1.
  expectSame(square + "v 0.5 0.5 0\nf 1 2 5 3 4\nf -1 -2 -3 -4 -5\n");
}

// Random files from every kind of line, with numbers, indices and line ends of every form.
class RandomObj {
 public:
  explicit RandomObj(uint32_t seed) : random_(seed) {}

  std::string text() {
    std::string text;
    const int lines = pick(4, 60);
    for (int i = 0; i < lines; ++i) text += line() + ending();
    return text;
  }

 private:
  // Both ends are included, so a range over an array must end at its last index.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  // Of the 100 equally likely values 0 to 99, exactly `percent` lie below it.
  bool chance(int percent) { return pick(0, 99) < percent; }

  std::string number() {
    switch (pick(0, 9)) {
      case 0:
        return std::to_string(pick(-3, 3));
      case 1:
        return std::to_string(pick(-9, 9)) + "." + std::to_string(pick(0, 999999999));
      case 2:
        return (chance(50) ? "-." : ".") + std::to_string(pick(0, 99999));
      case 3:
        // Exponents up to 40 either way pass the range of a float (about 3.4e38) but not that of a
        // double.
        return std::to_string(pick(1, 9)) + (chance(50) ? "e" : "E") +
               std::to_string(pick(-40, 40));
      case 4:
        // Exponents up to 400 pass the range of a double too.
        return std::to_string(pick(0, 9)) + "." + std::to_string(pick(0, 99)) + "e" +
               (chance(50) ? "+" : "-") + std::to_string(pick(0, 400));
      case 5: {
        const char* odd[] = {"-", ".", "+", "1e", "1.2.3", "x", "5x", "1,5", "nan", "-0", "+.e"};
        // The upper bound is the last index of the eleven strings and has to grow with the list.
        return odd[pick(0, 10)];
      }
      default:
        // to_string writes six decimals and the cut keeps one to six characters: -13 / 4.0 is
        // "-3.250000", which may end as "-", "-3." or "-3.25".
        return std::to_string(pick(-20, 20) / 4.0).substr(0, size_t(pick(1, 6)));
    }
  }

  std::string index() {
    if (chance(2)) return chance(50) ? "0" : "q";
    // The range runs past both ends of the vertices counted so far: with 4 it is -6 to 7. It also
    // serves texture coordinates and normals, which count_ does not count. A drawn 0 becomes 1, so
    // that 0 comes only from the rare branch above.
    const int v = pick(-count_ - 2, count_ + 3);
    return std::to_string(v == 0 ? 1 : v);
  }

  std::string corner() {
    switch (pick(0, 5)) {
      case 0:
        return index() + "/" + index();
      case 1:
        return index() + "//" + index();
      case 2:
        return index() + "/" + index() + "/" + index();
      case 3:
        return chance(10) ? index() + "/" : index();
      default:
        return index();
    }
  }

  std::string blanks() {
    const char* forms[] = {" ", " ", " ", "  ", "\t", " \t"};
    return forms[pick(0, 5)];
  }

  std::string line() {
    std::string lead = chance(10) ? blanks() : "";
    switch (pick(0, 19)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        ++count_;
        std::string l = lead + "v";
        // Two to four numbers: a coordinate may be missing, or a fourth value may follow.
        for (int k = pick(2, 4); k > 0; --k) l += blanks() + number();
        return l;
      }
      case 4:
        return lead + "vn" + blanks() + number() + " " + number() + " " + number();
      case 5:
        return lead + "vt" + blanks() + number() + " " + number();
      case 6:
      case 7:
      case 8:
      case 9:
      case 10:
      case 11: {
        std::string l = lead + "f";
        // Mostly triangles and quads; the rest range from one corner, too few for a face, to nine.
        const int corners = chance(70) ? pick(3, 4) : pick(1, 9);
        for (int k = 0; k < corners; ++k) l += blanks() + corner();
        return l + (chance(10) ? " " : "");
      }
      case 12: {
        const char* names[] = {"a", "b", "c", "zz", ""};
        return lead + "usemtl" + (chance(90) ? " " : "") + names[pick(0, 4)];
      }
      case 13:
        return lead + (chance(80) ? "mtllib lib.mtl" : "mtllib none.mtl lib.mtl");
      case 14:
        return lead + (chance(50) ? "g" : "o") + (chance(90) ? " " : "") +
               (chance(70) ? "part" + std::to_string(pick(0, 3)) : std::string("x y"));
      case 15:
        return lead + (chance(50) ? "l " : "p ") + index() + " " + index();
      case 16:
        return chance(50) ? "s " + std::to_string(pick(0, 3)) : "# " + number();
      case 17:
        // About one line in 400 is a `vw`; otherwise this case gives an empty line.
        return chance(5) ? "vw 0 " + number() + " " + number() : "";
      case 18:
        return std::string(size_t(pick(0, 2)), ' ');
      default:
        return "v 0 0 0";
    }
  }

  std::string ending() {
    const int form = pick(0, 19);
    // A lone "\r" followed by an empty line ending in "\n" also forms a "\r\n" pair.
    return form == 0 ? "\r\n" : form == 1 ? "\r" : "\n";
  }

  std::mt19937 random_;
  int count_ = 0;
};

TEST_F(ObjReaderComparison, RandomFilesReadAlike) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // A new generator for each seed starts with no vertices counted, so a failing seed can be run
    // without those before it.
    expectSame(RandomObj(seed).text());
  }
}

}  // namespace
}  // namespace qil::test
