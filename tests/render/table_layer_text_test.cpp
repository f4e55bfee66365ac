// DrawTableLayer's texts through the exports: cell texts wrapped at the
// column width, clipped at the row height, aligned and offset inside their
// cells, and the caption in its positions and alignments.
#include "render/table_layer_fixture.h"

namespace ostrel::test::table {
namespace {

TEST_F(TableLayer, CellTextWrapsAtTheColumnWidthAndIsClippedAtTheRowHeight) {
  // Six words, one per line in a 60-pixel column: about 100 pixels of text.
  for (float rowHeight : {40.0f, 150.0f}) {
    SCOPED_TRACE(testing::Message() << "row height " << rowHeight);
    TableBuilder b;
    b.head.x = 20;
    b.head.y = 10;
    b.columnWidths = {60, 100};
    b.rowHeights = {rowHeight, 30};
    auto& cell = b.cell(0, 0);
    setText(b, cell, u"WWW WWW WWW WWW WWW WWW", 14);
    Canvas c = frame(b.build());
    auto ink = c.box(inked);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 79);  // wrapped inside the column
    EXPECT_GT(ink.right, 50);  // a line holds a whole word
    EXPECT_LT(ink.top, 20);
    if (rowHeight == 40.0f) {
      EXPECT_GT(ink.bottom, 30);  // a second line is there
      EXPECT_LE(ink.bottom, 49);  // and nothing below the row
    } else {
      EXPECT_GT(ink.bottom, 90);  // all six lines
    }
  }
}

TEST_F(TableLayer, CellTextAlignsInsideItsCell) {
  struct Case {
    int32_t alignH, alignV;
    int wantX, wantY;  // where the ink's centre (or edge) lies, see below
  } cases[] = {
      {0, 0, 0, 0},  // top left
      {2, 1, 1, 1},  // centred both ways
      {1, 2, 2, 2},  // bottom right
      {9, 9, 0, 0},  // unknown values: leading, top
  };
  // Cell: canvas x 40..159, y 40..119.
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "alignH " << k.alignH << " alignV " << k.alignV);
    TableBuilder b;
    b.head.x = 40;
    b.head.y = 40;
    b.columnWidths = {120};
    b.rowHeights = {80};
    setText(b, b.cell(0, 0), u"Hi", 20, k.alignH, k.alignV);
    Canvas c = frame(b.build());
    auto ink = c.box(inked);
    ASSERT_FALSE(ink.empty());
    switch (k.wantX) {
      case 0: EXPECT_LT(ink.left, 46); break;
      case 1: EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 3); break;
      case 2: EXPECT_GT(ink.right, 152); break;
    }
    switch (k.wantY) {
      case 0: EXPECT_LT(ink.top, 50); break;
      case 1: EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 80, 6); break;
      case 2: EXPECT_GT(ink.bottom, 108); break;
    }
  }
}

TEST_F(TableLayer, CellTextMovesWithTheContentOffset) {
  TableBuilder b;
  b.head.x = 40;
  b.head.y = 40;
  b.columnWidths = {120};
  b.rowHeights = {80};
  setText(b, b.cell(0, 0), u"Hi", 20);
  Canvas plain = frame(b.build());
  b.cells[0].offsetX = 30.4f;  // rounded to 30
  b.cells[0].offsetY = 20.0f;
  Canvas moved = frame(b.build());
  auto a = plain.box(inked);
  auto m = moved.box(inked);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.left - a.left, 30);
  EXPECT_EQ(m.top - a.top, 20);
}

TEST_F(TableLayer, CaptionSitsBesideTheTableAsPositionedAndAligned) {
  // Table: canvas x 80..159, y 60..99. The caption's background shows its box.
  struct Case {
    int32_t position, align;
    float offsetX, offsetY;
    // Expected box edges; kAny where the text's size decides.
    int left, top, right, bottom;
    bool centreX, centreY;
  };
  constexpr int kAny = -1000;
  const Case cases[] = {
      {0, 0, 0, 0, 80, kAny, kAny, 54, false, false},     // above, start
      {0, 1, 0, 0, kAny, kAny, 159, 54, false, false},    // above, end
      {0, 2, 0, 0, kAny, kAny, kAny, 54, true, false},    // above, centre
      {2, 0, 0, 0, 80, 105, kAny, kAny, false, false},    // below, start
      {2, 2, 0, 0, kAny, 105, kAny, kAny, true, false},   // below, centre
      {2, 7, 0, 0, 80, 105, kAny, kAny, false, false},    // unknown align: start
      {1, 0, 0, 0, kAny, 60, 69, kAny, false, false},     // left, top
      {1, 1, 0, 0, kAny, kAny, 69, 99, false, false},     // left, bottom
      {1, 2, 0, 0, kAny, kAny, 69, kAny, false, true},    // left, centred
      {3, 2, 7, 9, 87, 69, kAny, kAny, false, false},     // at the origin plus offsets
      {0, 0, -4, 3, 76, kAny, kAny, 57, false, false},    // offsets add to the position
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "position " << k.position << " align " << k.align);
    TableBuilder b;
    b.head.x = 80;
    b.head.y = 60;
    b.columnWidths = {80};
    b.rowHeights = {40};
    b.head.captionText = b.string(u"Cap");
    b.head.captionFont = b.string(u"DejaVu Sans");
    b.head.captionFontSize = 16;
    b.head.captionR = b.head.captionG = b.head.captionB = b.head.captionA = 1.0f;
    b.head.captionBackB = b.head.captionBackA = 1.0f;
    b.head.captionAlign = k.align;
    b.head.captionPosition = k.position;
    b.head.captionOffsetX = k.offsetX;
    b.head.captionOffsetY = k.offsetY;
    Canvas c = frame(b.build());
    auto box = c.box([](const Pixel& p) { return p.b > 128; });
    ASSERT_FALSE(box.empty());
    // The box is as wide and tall as the text: some 30 x 19 pixels.
    EXPECT_GT(box.right - box.left, 20);
    EXPECT_LT(box.right - box.left, 45);
    EXPECT_GT(box.bottom - box.top, 12);
    EXPECT_LT(box.bottom - box.top, 25);
    if (k.left != kAny) {
      EXPECT_EQ(box.left, k.left);
    }
    if (k.top != kAny) {
      EXPECT_EQ(box.top, k.top);
    }
    if (k.right != kAny) {
      EXPECT_NEAR(box.right, k.right, 1);
    }
    if (k.bottom != kAny) {
      EXPECT_NEAR(box.bottom, k.bottom, 1);
    }
    if (k.centreX) {
      EXPECT_NEAR((box.left + box.right + 1) / 2.0, 120, 1);
    }
    if (k.centreY) {
      EXPECT_NEAR((box.top + box.bottom + 1) / 2.0, 80, 1);
    }
    // The text is drawn over its background.
    EXPECT_FALSE(c.box([](const Pixel& p) { return p.r > 128; }, box.left, box.top, box.right + 1,
                       box.bottom + 1)
                     .empty());
  }
}

TEST_F(TableLayer, CaptionWithoutBackgroundOrTextDrawsAccordingly) {
  TableBuilder b;
  b.head.x = 80;
  b.head.y = 60;
  b.columnWidths = {80};
  b.rowHeights = {40};
  b.head.captionFont = b.string(u"DejaVu Sans");
  b.head.captionFontSize = 16;
  b.head.captionR = b.head.captionA = 1.0f;
  b.head.captionBackB = 1.0f;  // alpha 0: no background
  b.head.captionText = b.string(u"Cap");
  Canvas withText = frame(b.build());
  EXPECT_FALSE(withText.box([](const Pixel& p) { return p.r > 128; }).empty());
  EXPECT_TRUE(withText.box([](const Pixel& p) { return p.b > 0; }).empty());
  b.head.captionText = 0;  // the empty string: no caption
  b.head.captionBackA = 1.0f;
  Canvas none = frame(b.build());
  EXPECT_TRUE(none.box([](const Pixel& p) { return p.r + p.g + p.b > 0; }).empty());
}

TEST_F(TableLayer, TableWithoutColumnsOrRowsStillPlacesItsCaption) {
  // No columns, no rows: a table of size 0 at (80, 60); below it means y 65.
  TableBuilder b;
  b.head.x = 80;
  b.head.y = 60;
  b.head.gridR = b.head.gridA = 1.0f;
  b.head.gridWidth = 4.0f;
  b.head.captionText = b.string(u"Cap");
  b.head.captionFont = b.string(u"DejaVu Sans");
  b.head.captionFontSize = 16;
  b.head.captionG = b.head.captionA = 1.0f;
  b.head.captionBackB = b.head.captionBackA = 1.0f;
  b.head.captionPosition = 2;
  Canvas c = frame(b.build());
  auto box = c.box([](const Pixel& p) { return p.b > 128; });
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(box.left, 80);
  EXPECT_EQ(box.top, 65);
  // Nothing of the grid reaches beyond its zero-size border at the origin.
  auto grid = c.box([](const Pixel& p) { return p.r > 0; });
  if (!grid.empty()) {
    EXPECT_GE(grid.left, 76);
    EXPECT_LE(grid.right, 83);
    EXPECT_GE(grid.top, 56);
    EXPECT_LE(grid.bottom, 63);
  }
}

TEST_F(TableLayer, CellFontWeightIsPassedThrough) {
  auto inkFor = [](int32_t weight) {
    TableBuilder b;
    b.head.x = 20;
    b.head.y = 20;
    b.columnWidths = {200};
    b.rowHeights = {60};
    auto& cell = b.cell(0, 0);
    setText(b, cell, u"Weight", 24);
    cell.fontWeight = weight;
    Canvas c = frame(b.build());
    int count = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) count += inked(c.at(x, y)) ? 1 : 0;
    }
    return count;
  };
  const int regular = inkFor(400);
  const int bold = inkFor(700);
  EXPECT_GT(regular, 100);
  EXPECT_GT(bold, regular * 1.15);
  // Weights a text format refuses leave the text out.
  EXPECT_EQ(inkFor(0), 0);
  EXPECT_EQ(inkFor(1000), 0);
}

}  // namespace
}  // namespace ostrel::test::table
