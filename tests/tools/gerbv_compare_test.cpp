// The reference comparison tool on pictures drawn here: alignment across
// different frames, the figures and the pass rule.
#ifdef GERBV_COMPARE_EXE

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::RunProcess;

struct Picture {
  int64_t Width = 0;
  int64_t Height = 0;
  std::vector<uint8_t> Rgba;  // 4 bytes per pixel

  Picture(int64_t width, int64_t height)
      : Width(width), Height(height), Rgba(static_cast<size_t>(width * height * 4), 0) {
    for (size_t i = 3; i < Rgba.size(); i += 4) {
      Rgba[i] = 255;  // opaque black
    }
  }
  void Set(int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    if (x < 0 || y < 0 || x >= Width || y >= Height) {
      return;
    }
    uint8_t* p = Rgba.data() + (y * Width + x) * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  }
  void Disc(int64_t cx, int64_t cy, int64_t r) {
    for (int64_t y = cy - r; y <= cy + r; ++y) {
      for (int64_t x = cx - r; x <= cx + r; ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
          Set(x, y, 255, 255, 255);
        }
      }
    }
  }
  void Rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {  // half-open
    for (int64_t y = y0; y < y1; ++y) {
      for (int64_t x = x0; x < x1; ++x) {
        Set(x, y, 255, 255, 255);
      }
    }
  }
};

std::string Write(const std::string& dir, const std::string& name, const Picture& picture) {
  std::string path = dir + "/" + name;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(picture.Width);
  png.height = static_cast<png_uint_32>(picture.Height);
  png.format = PNG_FORMAT_RGBA;
  EXPECT_NE(png_image_write_to_file(&png, path.c_str(), 0, picture.Rgba.data(), 0, nullptr), 0);
  return path;
}

struct Result {
  int ExitStatus = -1;
  std::map<std::string, std::string> Fields;
  std::string Line;
  std::string Field(const std::string& key) const {
    const auto it = Fields.find(key);
    return it == Fields.end() ? std::string() : it->second;
  }
  double Number(const std::string& key) const {
    const auto it = Fields.find(key);
    return it == Fields.end() ? NAN : std::stod(it->second);
  }
};

Result Compare(const std::vector<std::string>& args) {
  std::vector<std::string> argv{GERBV_COMPARE_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = RunProcess(argv);
  Result result;
  result.ExitStatus = run.ExitStatus;
  result.Line = run.Stdout;
  std::istringstream words(run.Stdout);
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) {
      result.Fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
  }
  return result;
}

// A board of a few pads, drawn with its top-left at (ox, oy) and every size
// grown by `grow` pixels.
Picture Board(int64_t width, int64_t height, int64_t ox, int64_t oy, int64_t grow) {
  Picture p(width, height);
  p.Disc(ox + 60, oy + 50, 30 + grow);
  p.Rect(ox + 120 - grow, oy + 20 - grow, ox + 200 + grow, oy + 60 + grow);
  p.Rect(ox + 20 - grow, oy + 110 - grow, ox + 220 + grow, oy + 130 + grow);
  return p;
}

TEST(GerbvCompare, AlignsAcrossFrames) {
  const auto dir = MakeTempDir();
  const auto ref = Write(dir, "ref.png", Board(260, 160, 10, 10, 0));
  // Another frame: 37 pixels more on the left, 5 fewer on top, and wider.
  const auto test = Write(dir, "test.png", Board(330, 170, 47, 5, 0));
  const auto r = Compare({"--check", ref, test});
  EXPECT_EQ(r.ExitStatus, 0) << r.Line;
  EXPECT_EQ(r.Field("iou"), "1.00000");
  EXPECT_EQ(r.Field("far"), "0");
  EXPECT_EQ(r.Field("offset"), "-37,5");
  EXPECT_EQ(r.Field("ref"), "260x160");
  EXPECT_EQ(r.Field("test"), "330x170");
  EXPECT_EQ(r.Number("displacement"), 0);
}

TEST(GerbvCompare, FiguresAndPassRule) {
  struct Case {
    std::string Name;
    Picture Test;
    bool Pass;
    bool Far;
    double MinDisplacement;
    double MaxDisplacement;
  };
  Picture missingPad = Board(260, 160, 10, 10, 0);
  for (int64_t y = 25; y < 96; ++y) {
    for (int64_t x = 35; x < 106; ++x) {
      missingPad.Set(x, y, 0, 0, 0);  // the disc is gone
    }
  }
  Picture extraPad = Board(260, 160, 10, 10, 0);
  extraPad.Rect(240, 20, 250, 30);
  Picture oneSide = Board(260, 160, 10, 10, 0);
  oneSide.Rect(30, 140, 230, 141);  // one more row under the long bar
  Picture dimColours = Board(260, 160, 10, 10, 0);
  for (size_t i = 0; i < dimColours.Rgba.size(); i += 4) {
    if (dimColours.Rgba[i] != 0) {
      dimColours.Rgba[i] = 80;  // gerbv's default layer colour
      dimColours.Rgba[i + 1] = 80;
      dimColours.Rgba[i + 2] = 154;
    }
  }
  std::vector<Case> cases;
  cases.push_back({"grown by one pixel: near the edges only", Board(260, 160, 10, 10, 1), false,
                   false, 0.7, 1.0});
  cases.push_back({"shrunk by one pixel", Board(260, 160, 10, 10, -1), false, false, -1.0, -0.7});
  cases.push_back({"grown by three pixels", Board(260, 160, 10, 10, 3), false, true, 2.5, 3.2});
  cases.push_back({"missing pad", missingPad, false, true, -1e9, 0});
  cases.push_back({"extra pad", extraPad, false, true, 0, 1e9});
  Picture speck = Board(260, 160, 10, 10, 0);
  speck.Rect(240, 20, 242, 22);  // 4 pixels far from any paint, under 0.2 % of the union
  cases.push_back({"one row more on one side", oneSide, true, false, 0, 0.25});
  cases.push_back({"a speck within the share of far pixels allowed", speck, true, true, 0, 0.01});
  cases.push_back({"dim foreground still painted", dimColours, true, false, 0, 0});
  const auto dir = MakeTempDir();
  const auto ref = Write(dir, "ref.png", Board(260, 160, 10, 10, 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto test = Write(dir, "test.png", c.Test);
    const auto r = Compare({"--check", ref, test});
    EXPECT_EQ(r.ExitStatus, c.Pass ? 0 : 1) << r.Line;
    EXPECT_EQ(r.Field("far") != "0", c.Far) << r.Line;
    EXPECT_EQ(!r.Field("far_box").empty(), c.Far) << r.Line;
    EXPECT_GE(r.Number("displacement"), c.MinDisplacement) << r.Line;
    EXPECT_LE(r.Number("displacement"), c.MaxDisplacement) << r.Line;
    const auto plain = Compare({ref, test});  // without --check only errors fail
    EXPECT_EQ(plain.ExitStatus, 0);
  }
}

// A reference rendered at three times the resolution is sampled at the
// test's pixel centres: the sampling phase that matches is found, so a
// rectangle whose fine edges fall between coarse pixel edges, and the fine
// pixel that a renderer rounding sizes adds on one side, vanish.
TEST(GerbvCompare, OversampledReferenceIsSampledAtTheTestsPixelCentres) {
  Picture fine(600, 450);
  fine.Rect(3 * 47 + 1, 3 * 34 + 2, 3 * 87 + 1 + 1, 3 * 54 + 2);  // one fine column too many
  fine.Disc(3 * 120 + 1, 3 * 90 + 2, 3 * 20);
  Picture test(150, 120);
  test.Rect(40, 30, 80, 50);
  test.Disc(113, 86, 20);
  const auto dir = MakeTempDir();
  const auto r = Compare(
      {"--check", "--oversample=3", Write(dir, "ref.png", fine), Write(dir, "test.png", test)});
  EXPECT_EQ(r.ExitStatus, 0) << r.Line;
  EXPECT_EQ(r.Field("offset"), "7,4") << r.Line;
  EXPECT_EQ(r.Field("ref"), "200x150") << r.Line;
  EXPECT_GE(r.Number("iou"), 0.99) << r.Line;
  EXPECT_EQ(r.Field("far"), "0") << r.Line;
}

TEST(GerbvCompare, FarMismatchBoxIsInReferencePixels) {
  const auto dir = MakeTempDir();
  const auto ref = Write(dir, "ref.png", Board(260, 160, 10, 10, 0));
  Picture test = Board(300, 160, 30, 10, 0);  // 20 pixels further right than the reference
  test.Rect(260, 140, 270, 150);              // an extra pad at reference (240, 140)
  const auto r = Compare({ref, Write(dir, "test.png", test)});
  EXPECT_EQ(r.Field("offset"), "-20,0");
  // Where the reference is uniformly unpainted, every pixel of the pad is far.
  EXPECT_EQ(r.Field("far_box"), "240,140-249,149");
}

// A row of identical pads at a regular pitch, plus a large extra pad in the
// test that moves its painted box: the wide search has to go coarse to fine
// and must not settle one pitch off.
TEST(GerbvCompare, AlignsCoarseToFineDespiteExtraContent) {
  auto draw = [](int64_t width, int64_t height, int64_t ox, int64_t oy) {
    Picture p(width, height);
    for (int64_t i = 0; i < 30; ++i) {
      p.Rect(ox + 50 + 20 * i, oy + 100, ox + 60 + 20 * i, oy + 130);
    }
    p.Disc(ox + 300, oy + 300, 80);
    return p;
  };
  const auto dir = MakeTempDir();
  const auto ref = Write(dir, "ref.png", draw(900, 500, 0, 0));
  Picture test = draw(1100, 520, 123, 3);
  test.Rect(123 + 700, 3 + 350, 123 + 820, 3 + 470);  // at reference (700, 350)-(820, 470)
  const auto r = Compare({ref, Write(dir, "test.png", test)});
  EXPECT_EQ(r.Field("offset"), "-123,-3") << r.Line;
  EXPECT_EQ(r.Field("far_box"), "700,350-819,469") << r.Line;
}

// The test paints only the right-hand pads (a renderer missing a shape): its
// painted box is far off, but both frames are centred on the same content.
TEST(GerbvCompare, AlignsOnTheFramesWhenPadsAreMissing) {
  auto draw = [](int64_t width, int64_t height, int64_t ox, int64_t oy, int64_t firstColumn) {
    Picture p(width, height);
    for (int64_t column = firstColumn; column < 20; ++column) {
      for (int64_t row = 0; row < 8; ++row) {
        p.Rect(ox + 40 + 40 * column, oy + 40 + 50 * row, ox + 60 + 40 * column + row,
               oy + 70 + 50 * row);
      }
    }
    return p;
  };
  const auto dir = MakeTempDir();
  const auto ref = Write(dir, "ref.png", draw(880, 460, 0, 0, 0));
  const auto test = Write(dir, "test.png", draw(1080, 600, 100, 70, 14));
  const auto r = Compare({ref, test});
  EXPECT_EQ(r.Field("offset"), "-100,-70") << r.Line;
  EXPECT_EQ(r.Field("test_area"), std::to_string(6 * 8 * 20 * 30 + 6 * 30 * 28)) << r.Line;
}

TEST(GerbvCompare, TransparentPixelsAreUnpainted) {
  const auto dir = MakeTempDir();
  Picture ref(50, 50);
  ref.Rect(10, 10, 30, 30);
  Picture test = ref;
  test.Rect(35, 35, 45, 45);
  for (int64_t y = 35; y < 45; ++y) {
    for (int64_t x = 35; x < 45; ++x) {
      test.Set(x, y, 255, 255, 255, 0);
    }
  }
  const auto r = Compare({"--check", Write(dir, "ref.png", ref), Write(dir, "test.png", test)});
  EXPECT_EQ(r.ExitStatus, 0) << r.Line;
  EXPECT_EQ(r.Field("iou"), "1.00000");
}

TEST(GerbvCompare, EmptyPictures) {
  const auto dir = MakeTempDir();
  const auto empty = Write(dir, "empty.png", Picture(40, 30));
  Picture pad(40, 30);
  pad.Rect(10, 10, 20, 20);
  const auto one = Write(dir, "pad.png", pad);
  const auto both = Compare({"--check", empty, empty});
  EXPECT_EQ(both.ExitStatus, 0) << both.Line;
  EXPECT_EQ(both.Field("iou"), "1.00000");
  const auto missing = Compare({"--check", one, empty});
  EXPECT_EQ(missing.ExitStatus, 1) << missing.Line;
  EXPECT_EQ(missing.Field("iou"), "0.00000");
  const auto extra = Compare({"--check", empty, one});
  EXPECT_EQ(extra.ExitStatus, 1) << extra.Line;
}

TEST(GerbvCompare, SizeAndErrors) {
  const auto dir = MakeTempDir();
  const auto pic = Write(dir, "pic.png", Picture(41, 17));
  const auto size = RunProcess({GERBV_COMPARE_EXE, "--size", pic});
  EXPECT_EQ(size.ExitStatus, 0);
  EXPECT_EQ(size.Stdout, "41 17\n");
  Picture pad(41, 17);
  pad.Rect(3, 4, 10, 6);
  const auto stats = RunProcess({GERBV_COMPARE_EXE, "--stats", Write(dir, "pad.png", pad)});
  EXPECT_EQ(stats.Stdout, "size=41x17 painted=14 box=3,4-9,5\n");
  const auto blank = RunProcess({GERBV_COMPARE_EXE, "--stats", pic});
  EXPECT_EQ(blank.Stdout, "size=41x17 painted=0 box=none\n");
  testing_support::WriteFile(dir + "/bad.png", "not a png");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {pic, dir + "/bad.png"},
           {dir + "/missing.png", pic},
           {pic},
           {"--window=x", pic, pic},
           {"--bogus", pic, pic},
       }) {
    std::vector<std::string> argv{GERBV_COMPARE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = RunProcess(argv);
    EXPECT_EQ(run.ExitStatus, 2) << run.Combined;
    EXPECT_FALSE(run.Stderr.empty());
  }
}

}  // namespace

#endif  // GERBV_COMPARE_EXE
