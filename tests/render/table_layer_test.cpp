// DrawTableLayer through the exports, checked on the read-back canvas: cell
// backgrounds with their overlap, the selection, group opacity, grid and
// border, fitted and cached images, and damaged records (run under
// AddressSanitizer by the test command).
#include <cstring>
#include <limits>
#include <memory>

#include "render/table_layer_fixture.h"

namespace ostrel::test::table {
namespace {

TEST_F(TableLayer, BackgroundsAndGridLinesLandOnTheirPixels) {
  auto b = twoByTwo();
  setBack(b.cell(0, 0), 1, 0, 0);
  setBack(b.cell(0, 1), 0, 1, 0);
  setBack(b.cell(1, 0), 0, 0, 1);
  setBack(b.cell(1, 1), 1, 1, 0);
  b.head.gridR = b.head.gridG = b.head.gridB = b.head.gridA = 1.0f;
  b.head.gridWidth = 2.0f;
  Canvas c = frame(b.build());

  struct Probe {
    int x, y;
    Pixel want;
  } probes[] = {
      {40, 40, kRed},    {90, 40, kGreen},  {40, 65, kBlue},   {90, 65, kYellow},  // centres
      {58, 40, kRed},    {59, 40, kWhite},  {60, 40, kWhite},  {61, 40, kGreen},   // column line
      {40, 48, kRed},    {40, 49, kWhite},  {40, 50, kWhite},  {40, 51, kBlue},    // row line
      {18, 40, kBlack},  {19, 40, kWhite},  {20, 40, kWhite},  {21, 40, kRed},     // border
      {120, 65, kWhite}, {121, 65, kBlack}, {90, 29, kWhite},  {90, 28, kBlack},
      {90, 80, kWhite},  {90, 81, kBlack},
  };
  for (const auto& p : probes) {
    EXPECT_TRUE(c.near(p.x, p.y, p.want)) << "at " << p.x << "," << p.y << ": " << c.at(p.x, p.y);
  }
}

TEST_F(TableLayer, BackgroundsOverlapByOnePixelAndTheLaterCellWins) {
  for (bool redFirst : {true, false}) {
    SCOPED_TRACE(redFirst ? "red cell first" : "green cell first");
    auto b = twoByTwo();
    if (redFirst) {
      setBack(b.cell(0, 0), 1, 0, 0);
      setBack(b.cell(0, 1), 0, 1, 0);
    } else {
      setBack(b.cell(0, 1), 0, 1, 0);
      setBack(b.cell(0, 0), 1, 0, 0);
    }
    Canvas c = frame(b.build());
    Pixel seam = redFirst ? kGreen : kRed;
    // The boundary lies at canvas x 60: both backgrounds cover 59 and 60.
    EXPECT_TRUE(c.near(58, 40, kRed)) << c.at(58, 40);
    EXPECT_TRUE(c.near(59, 40, seam)) << c.at(59, 40);
    EXPECT_TRUE(c.near(60, 40, seam)) << c.at(60, 40);
    EXPECT_TRUE(c.near(61, 40, kGreen)) << c.at(61, 40);
    // One pixel beyond the table's edge, and no further; row 1 has none of its own.
    EXPECT_TRUE(c.near(19, 40, kRed)) << c.at(19, 40);
    EXPECT_TRUE(c.near(18, 40, kBlack)) << c.at(18, 40);
    EXPECT_TRUE(c.near(40, 29, kRed)) << c.at(40, 29);
    EXPECT_TRUE(c.near(40, 28, kBlack)) << c.at(40, 28);
    EXPECT_TRUE(c.near(40, 50, kRed)) << c.at(40, 50);
    EXPECT_TRUE(c.near(40, 51, kBlack)) << c.at(40, 51);
    EXPECT_TRUE(c.near(120, 40, kGreen)) << c.at(120, 40);
    EXPECT_TRUE(c.near(121, 40, kBlack)) << c.at(121, 40);
  }
}

TEST_F(TableLayer, SelectionHighlightsOnlyAValidSelectedCell) {
  // The highlight is (0, 0.47, 1) at 0.39 over black.
  const Pixel highlight{99, 47, 0, 255};
  struct Case {
    int32_t enabled, row, column;
    bool shown;
  } cases[] = {
      {1, 1, 1, true},   {7, 1, 1, true},  {0, 1, 1, false}, {1, 2, 0, false},
      {1, -1, 0, false}, {1, 0, 2, false}, {1, 0, -1, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "enabled " << k.enabled << " row " << k.row << " column "
                                    << k.column);
    auto b = twoByTwo();
    b.head.selectionEnabled = k.enabled;
    b.head.selectedRow = k.row;
    b.head.selectedColumn = k.column;
    Canvas c = frame(b.build());
    auto lit = c.box([](const Pixel& p) { return p.b > 20; });
    if (!k.shown) {
      EXPECT_TRUE(lit.empty());
      continue;
    }
    EXPECT_TRUE(c.near(90, 65, highlight)) << c.at(90, 65);
    // Exactly the cell, without the backgrounds' overlap.
    EXPECT_EQ(lit.left, 60);
    EXPECT_EQ(lit.right, 119);
    EXPECT_EQ(lit.top, 50);
    EXPECT_EQ(lit.bottom, 79);
  }
}

TEST_F(TableLayer, GroupOpacityDividesBrushAlphasButNotTheSelection) {
  auto b = twoByTwo();
  b.head.opacity = 0.5f;
  setBack(b.cell(0, 0), 1, 0, 0);        // opaque red at half opacity
  setBack(b.cell(0, 1), 0, 1, 0, 0.5f);  // its alpha 0.5 stays 0.5 overall
  setBack(b.cell(1, 0), 0, 0, 1, 1.0f);
  setBack(b.cell(1, 0), 1, 1, 1, 1.0f);  // a second record over the same cell
  b.head.selectionEnabled = 1;
  b.head.selectedRow = 1;
  b.head.selectedColumn = 1;
  Canvas c = frame(b.build());
  EXPECT_TRUE(c.near(40, 40, {0, 0, 128, 255})) << c.at(40, 40);
  EXPECT_TRUE(c.near(90, 40, {0, 128, 0, 255})) << c.at(90, 40);
  // The group is composed once: the later record hides the earlier one fully.
  EXPECT_TRUE(c.near(40, 65, {128, 128, 128, 255})) << c.at(40, 65);
  // At the seam the later (green, alpha 0.5 / 0.5 = 1) background covers the red
  // inside the group; the group then shows it at half strength.
  EXPECT_TRUE(c.near(60, 40, {0, 128, 0, 255})) << c.at(60, 40);
  // Selection: 0.5 x 0.39 inside the group, then the group's 0.5.
  EXPECT_TRUE(c.near(90, 65, {25, 12, 0, 255})) << c.at(90, 65);
}

TEST_F(TableLayer, OpacityAboveOneDividesTheAlphasAndTheGroupShowsAtMostFull) {
  // Not clamped before dividing, as in the text layer: at opacity 2 an
  // opaque background comes out at half its alpha, the selection (never
  // divided) at twice its own.
  struct Case {
    float opacity;
    int red, selection;  // red channel of cell (0,0); blue of the selected cell
  };
  for (const Case k : {Case{1.0f, 255, 99}, Case{2.0f, 128, 199}, Case{4.0f, 64, 255}}) {
    SCOPED_TRACE(testing::Message() << "opacity " << k.opacity);
    auto b = twoByTwo();
    b.head.opacity = k.opacity;
    setBack(b.cell(0, 0), 1, 0, 0);
    b.head.selectionEnabled = 1;
    b.head.selectedRow = 1;
    b.head.selectedColumn = 1;
    Canvas c = frame(b.build());
    EXPECT_TRUE(c.near(40, 40, {0, 0, k.red, 255})) << c.at(40, 40);
    EXPECT_NEAR(c.at(90, 65).b, k.selection, 2) << c.at(90, 65);
  }
}

TEST_F(TableLayer, GridWidthNotPositiveDrawsNoLinesAndNoBorder) {
  for (float width : {2.0f, 0.0f, -3.0f}) {
    SCOPED_TRACE(testing::Message() << "gridWidth " << width);
    auto b = twoByTwo();
    b.head.gridR = b.head.gridG = b.head.gridB = b.head.gridA = 1.0f;
    b.head.gridWidth = width;
    Canvas c = frame(b.build());
    bool anyLine = !c.box([](const Pixel& p) { return p.r > 0; }).empty();
    EXPECT_EQ(anyLine, width > 0);
  }
}

TEST_F(TableLayer, GridLineJoinShapesTheBorderCorners) {
  // A thick border shows its join at the outer corner: a mitre fills the
  // corner pixel, a bevel or a round join leaves it empty.
  struct Case {
    int32_t join;
    bool cornerFilled;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, true}, {4, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "join " << k.join);
    TableBuilder b;
    b.head.x = 60;
    b.head.y = 60;
    b.columnWidths = {80};
    b.rowHeights = {60};
    b.head.gridR = b.head.gridA = 1.0f;
    b.head.gridWidth = 20.0f;
    b.head.gridLineJoin = k.join;
    Canvas c = frame(b.build());
    // The left side itself; a join code the stroke style refuses: no grid at all.
    EXPECT_EQ(c.near(60, 100, kRed), k.join <= 3) << c.at(60, 100);
    EXPECT_EQ(c.at(51, 51).r > 128, k.cornerFilled) << c.at(51, 51);
  }
}



TEST_F(TableLayer, CellImagesFitKeepingTheirAspect) {
  // A 4 x 2 image, left half red, right half blue, into the 40 x 30 cell (1, 0):
  // scaled by 10 to 40 x 20 and centred vertically (canvas y 55..74).
  std::vector<uint8_t> px = solidPixels(4, 2, kRed);
  for (int y = 0; y < 2; ++y) {
    for (int x = 2; x < 4; ++x) {
      uint8_t* p = &px[(size_t(y) * 4 + x) * 4];
      p[0] = 255;
      p[2] = 0;
    }
  }
  // A 2 x 2 green image into the 60 x 20 cell (0, 1), moved by the offset:
  // 20 x 20 centred at table x 60, then 5 to the right (canvas x 85..104).
  std::vector<uint8_t> green = solidPixels(2, 2, kGreen);
  auto b = twoByTwo();
  setImage(b.cell(1, 0), 3, &px, 4, 2);
  auto& moved = b.cell(0, 1);
  setImage(moved, 4, &green, 2, 2);
  moved.offsetX = 5.0f;
  Canvas c = frame(b.build());

  auto red = c.box([](const Pixel& p) { return p.r > 128; });
  auto blue = c.box([](const Pixel& p) { return p.b > 128; });
  auto placedGreen = c.box([](const Pixel& p) { return p.g > 128; });
  EXPECT_EQ(red.left, 20);
  EXPECT_EQ(blue.right, 59);
  EXPECT_EQ(red.top, 55);
  EXPECT_EQ(red.bottom, 74);
  EXPECT_EQ(blue.top, 55);
  EXPECT_EQ(blue.bottom, 74);
  EXPECT_NEAR(red.right, 39, 1);  // the halves meet in the middle
  EXPECT_EQ(placedGreen.left, 85);
  EXPECT_EQ(placedGreen.right, 104);
  EXPECT_EQ(placedGreen.top, 30);
  EXPECT_EQ(placedGreen.bottom, 49);
}

TEST_F(TableLayer, TwentyFourBitImagesAreWidenedOpaque) {
  // 2 x 1 pixels of 3 bytes each, into a 40 x 20 cell: each fills one half.
  std::vector<uint8_t> px = {10, 20, 30, 40, 50, 60};
  TableBuilder b;
  b.columnWidths = {40};
  b.rowHeights = {20};
  setImage(b.cell(0, 0), 5, &px, 2, 1, 3);
  Canvas c = frame(b.build(), Pixel{0, 0, 0, 0});
  EXPECT_TRUE(c.near(5, 10, {10, 20, 30, 255}, 0)) << c.at(5, 10);
  EXPECT_TRUE(c.near(34, 10, {40, 50, 60, 255}, 0)) << c.at(34, 10);
}

TEST_F(TableLayer, CachedImagesKeepTheirFirstPixelsUntilClearCache) {
  std::vector<uint8_t> red = solidPixels(2, 2, kRed);
  std::vector<uint8_t> blue = solidPixels(2, 2, kBlue);
  auto draw = [](const std::vector<uint8_t>* pixels) {
    TableBuilder b;
    b.columnWidths = {20};
    b.rowHeights = {20};
    setImage(b.cell(0, 0), 7, pixels, 2, 2);
    return frame(b.build()).at(10, 10);
  };
  Pixel first = draw(&red);
  Pixel later = draw(&blue);     // same id: the first bitmap stays
  Pixel withoutPixels = draw(nullptr);
  ClearCache();
  Pixel afterNull = draw(nullptr);  // nothing cached, nothing to read
  Pixel afterClear = draw(&blue);
  EXPECT_EQ(first.r, 255);
  EXPECT_EQ(later.r, 255) << later;
  EXPECT_EQ(withoutPixels.r, 255) << withoutPixels;
  EXPECT_EQ(afterNull.r + afterNull.g + afterNull.b, 0) << afterNull;
  EXPECT_EQ(afterClear.b, 255) << afterClear;
  EXPECT_EQ(afterClear.r, 0) << afterClear;
}

TEST_F(TableLayer, ImageCacheKeysAreSharedWithTheImageLayer) {
  std::vector<uint8_t> green = solidPixels(2, 2, kGreen);
  std::vector<uint8_t> red = solidPixels(2, 2, kRed);
  BeginFrame(0, 0, 0, 1);
  // The image layer fills key 11 (drawn at canvas 200..219, 150..169) ...
  DrawImageFrame(0, reinterpret_cast<intptr_t>(green.data()), 11, 0, 2, 2, 20, 20, 210, 160, 0,
                 1, 1, 0, 0, 0, 2, 2);
  // ... a table cell asks for key 11 without pixels, and fills key 12.
  TableBuilder b;
  b.columnWidths = {20, 20};
  b.rowHeights = {20};
  setImage(b.cell(0, 0), 11, nullptr, 2, 2);
  setImage(b.cell(0, 1), 12, &red, 2, 2);
  auto block = b.build();
  DrawTableLayer(reinterpret_cast<const TableLayerRecord*>(block.data()));
  // The image layer draws key 12 without a source.
  DrawImageFrame(0, 0, 12, 0, 2, 2, 20, 20, 210, 120, 0, 1, 1, 0, 0, 0, 2, 2);
  ASSERT_EQ(EndFrame(), 0);
  Canvas c = readBack();
  EXPECT_TRUE(c.near(10, 10, kGreen)) << c.at(10, 10);
  EXPECT_TRUE(c.near(30, 10, kRed)) << c.at(30, 10);
  EXPECT_TRUE(c.near(210, 120, kRed)) << c.at(210, 120);
}


TEST_F(TableLayer, NothingIsDrawnOutsideAFrameOrForANullTable) {
  auto b = twoByTwo();
  setBack(b.cell(0, 0), 1, 0, 0);
  auto block = b.build();
  BeginFrame(0, 0, 0, 1);
  DrawTableLayer(nullptr);
  ASSERT_EQ(EndFrame(), 0);
  DrawTableLayer(reinterpret_cast<const TableLayerRecord*>(block.data()));
  Canvas c = readBack();
  EXPECT_TRUE(c.box([](const Pixel& p) { return p.r + p.g + p.b > 0; }).empty());
}

TEST_F(TableLayer, TransformIsIdentityAfterwards) {
  auto b = twoByTwo();
  b.head.x = 100;
  b.head.y = 100;
  setBack(b.cell(0, 0), 1, 0, 0);
  auto block = b.build();
  BeginFrame(0, 0, 0, 1);
  DrawTableLayer(reinterpret_cast<const TableLayerRecord*>(block.data()));
  DrawImageFrame(0, 0x00FF00, 0, -1, 1, 1, 4, 4, 6, 6, 0, 1, 1, 0, 0, 0, 1, 1);
  ASSERT_EQ(EndFrame(), 0);
  Canvas c = readBack();
  EXPECT_TRUE(c.near(5, 5, kGreen)) << c.at(5, 5);
  EXPECT_TRUE(c.near(110, 110, kRed)) << c.at(110, 110);
}

// Damaged records: each is drawn from an allocation of exactly its size, with
// one intact red cell at (0, 0) that must still show where that makes sense.
TEST_F(TableLayer, DamagedRecordsAreDrawnInPartWithoutReadingOutOfBounds) {
  struct Case {
    const char* name;
    void (*damage)(TableBuilder&);
    void (*patch)(std::vector<unsigned char>&);
    bool redShows;
  };
  const Case cases[] = {
      {"cells outside the table",
       [](TableBuilder& b) {
         for (auto [row, column] : {std::pair{2, 0}, {0, 2}, {-1, 0}, {0, -1},
                                    {std::numeric_limits<int32_t>::max(), 0},
                                    {0, std::numeric_limits<int32_t>::min()}}) {
           auto& c = b.cell(row, column);
           setBack(c, 0, 1, 0);
           setText(b, c, u"outside", 12);
         }
       },
       nullptr, true},
      {"bad string offsets",
       [](TableBuilder& b) {
         for (int32_t offset : {-1, -100000, 1 << 30, std::numeric_limits<int32_t>::max(),
                                std::numeric_limits<int32_t>::min(),
                                int32_t(OSTREL_TABLE_MAX_POOL_UNITS)}) {
           auto& c = b.cell(1, 1);
           setText(b, c, u"x", 12);
           c.text = offset;
           auto& f = b.cell(1, 0);
           setText(b, f, u"y", 12);
           f.font = offset;
         }
         b.head.captionText = -7;
         b.head.captionFont = 1 << 29;
         b.head.captionFontSize = 12;
       },
       nullptr, true},
      {"a string that runs on past the length limit",
       [](TableBuilder& b) {
         // The block ends right where the reader must stop looking.
         auto& c = b.cell(1, 1);
         setText(b, c, u"x", 12);
         b.head.captionFont = b.string(u"DejaVu Sans");
         c.text = int32_t(b.pool.size());
         b.head.captionText = c.text;
         b.head.captionFontSize = 12;
         b.pool.append(std::u16string(OSTREL_TABLE_MAX_STRING_UNITS, u'w'));
       },
       nullptr, true},
      {"negative counts",
       nullptr,
       [](std::vector<unsigned char>& block) {
         patchInt(block, offsetof(TableLayerRecord, columnCount), -1);
         patchInt(block, offsetof(TableLayerRecord, rowCount), -2);
         patchInt(block, offsetof(TableLayerRecord, cellCount), -3);
       },
       false},
      {"absurd counts",
       nullptr,
       [](std::vector<unsigned char>& block) {
         patchInt(block, offsetof(TableLayerRecord, cellCount), std::numeric_limits<int32_t>::max());
       },
       false},
      {"image sizes that overflow or are not positive",
       [](TableBuilder& b) {
         static std::vector<uint8_t> tiny(16, 0x80);
         setImage(b.cell(1, 1), 21, &tiny, 1 << 16, 1 << 16);
         setImage(b.cell(1, 1), 22, &tiny, std::numeric_limits<int32_t>::max(), 2, 3);
         setImage(b.cell(1, 1), 23, &tiny, -2, 2);
         setImage(b.cell(1, 1), 24, &tiny, 2, 0);
         // Real pixels, but wider than any bitmap can be.
         static std::vector<uint8_t> wide(20000 * 4, 0x80);
         setImage(b.cell(1, 1), 25, &wide, 20000, 1);
       },
       nullptr, true},
      {"non-finite and huge floats",
       [](TableBuilder& b) {
         const float nan = std::numeric_limits<float>::quiet_NaN();
         b.columnWidths[1] = std::numeric_limits<float>::infinity();
         b.rowHeights[1] = 1e30f;
         b.head.gridWidth = nan;
         auto& c = b.cell(1, 1);
         setText(b, c, u"big", 1e30f);
         c.offsetX = nan;
         setBack(c, nan, 1, 0, nan);
         b.head.captionText = b.string(u"cap");
         b.head.captionFont = b.string(u"DejaVu Sans");
         b.head.captionFontSize = nan;
       },
       nullptr, true},
      {"opacity not a number",
       [](TableBuilder& b) { b.head.opacity = std::numeric_limits<float>::quiet_NaN(); },
       nullptr, false},  // counts as 0: nothing shows
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto b = twoByTwo();
    setBack(b.cell(0, 0), 1, 0, 0);
    if (k.damage) k.damage(b);
    auto built = b.build();
    if (k.patch) k.patch(built);
    std::unique_ptr<unsigned char[]> exact(new unsigned char[built.size()]);
    std::memcpy(exact.get(), built.data(), built.size());
    BeginFrame(0, 0, 0, 1);
    DrawTableLayer(reinterpret_cast<const TableLayerRecord*>(exact.get()));
    ASSERT_EQ(EndFrame(), 0);
    Canvas c = readBack();
    EXPECT_EQ(c.near(40, 40, kRed), k.redShows) << c.at(40, 40);
  }
}

}  // namespace
}  // namespace ostrel::test::table
