// The table block reader: counts, cell indices, string offsets and floats of a
// host record are checked before anything is read. Every block here is an
// allocation of exactly its size, so that AddressSanitizer sees any read past it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

// The reader is internal to the library (hidden symbols); compile it in.
#include "render/layers/table_layer_block.cpp"
#include "render/table_block_builder.h"

namespace ostrel::render {
namespace {

using test::patchInt;
using test::TableBuilder;

// A copy of `block` in a heap allocation of exactly its size.
struct ExactBlock {
  explicit ExactBlock(const std::vector<unsigned char>& block, size_t shift = 0)
      : storage(new unsigned char[block.size() + shift]), size(block.size()) {
    data = storage.get() + shift;
    std::memcpy(data, block.data(), block.size());
  }
  std::optional<TableBlock> read() const { return TableBlock::read(data, size); }
  std::unique_ptr<unsigned char[]> storage;
  unsigned char* data;
  size_t size;
};

TableBuilder twoByTwo() {
  TableBuilder b;
  b.columnWidths = {40.0f, 60.0f};
  b.rowHeights = {20.0f, 30.0f};
  return b;
}

TEST(TableBlockRead, NullOrTooShortBlockIsRefused) {
  EXPECT_FALSE(TableBlock::read(nullptr).has_value());
  auto block = twoByTwo().build();
  // The head and both size arrays must fit; the pool may be missing.
  size_t fixed = TableBuilder::headSize() + 16;
  EXPECT_FALSE(TableBlock::read(block.data(), fixed - 1).has_value());
  EXPECT_FALSE(TableBlock::read(block.data(), sizeof(TableLayerRecord) - 1).has_value());
  auto table = TableBlock::read(block.data(), fixed);
  ASSERT_TRUE(table.has_value());
  EXPECT_FALSE(table->string(0).has_value());  // no pool byte may be read
}

TEST(TableBlockRead, CountsNegativeAreZeroAbsurdAreRefused) {
  struct Case {
    size_t field;
    int32_t value;
    bool accepted;
  } cases[] = {
      {offsetof(TableLayerRecord, columnCount), -1, true},
      {offsetof(TableLayerRecord, rowCount), std::numeric_limits<int32_t>::min(), true},
      {offsetof(TableLayerRecord, cellCount), -5, true},
      {offsetof(TableLayerRecord, columnCount), OSTREL_TABLE_MAX_COLUMNS + 1, false},
      {offsetof(TableLayerRecord, rowCount), OSTREL_TABLE_MAX_ROWS + 1, false},
      {offsetof(TableLayerRecord, cellCount), OSTREL_TABLE_MAX_CELLS + 1, false},
      {offsetof(TableLayerRecord, cellCount), std::numeric_limits<int32_t>::max(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "field at " << c.field << " = " << c.value);
    auto block = TableBuilder{}.build();
    patchInt(block, c.field, c.value);
    ExactBlock exact(block);
    // A huge count with an unknown block size must not be trusted either.
    auto table = TableBlock::read(exact.data);
    ASSERT_EQ(table.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(table->columnCount(), 0);
      EXPECT_EQ(table->rowCount(), 0);
      EXPECT_EQ(table->cellCount(), 0);
    }
  }
}

TEST(TableBlockRead, CountsBeyondTheGivenSizeAreRefused) {
  auto b = twoByTwo();
  b.cell(0, 0);
  auto block = b.build();
  patchInt(block, offsetof(TableLayerRecord, cellCount), 2);  // only one record is there
  ExactBlock exact(block);
  // The pool (one unit) is shorter than a cell record, so the count overruns.
  EXPECT_FALSE(exact.read().has_value());
}

TEST(TableBlockRead, SizesAndCellsAreReadInPlace) {
  auto b = twoByTwo();
  b.cell(1, 0).imageId = 7;
  b.cell(0, 1).imageId = 9;
  ExactBlock exact(b.build());
  auto table = exact.read();
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->columnCount(), 2);
  EXPECT_EQ(table->rowCount(), 2);
  ASSERT_EQ(table->cellCount(), 2);
  EXPECT_FLOAT_EQ(table->columnWidth(0), 40.0f);
  EXPECT_FLOAT_EQ(table->columnWidth(1), 60.0f);
  EXPECT_FLOAT_EQ(table->rowHeight(0), 20.0f);
  EXPECT_FLOAT_EQ(table->rowHeight(1), 30.0f);
  auto first = table->cell(0);
  auto second = table->cell(1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->row, 1);
  EXPECT_EQ(first->imageId, 7);
  EXPECT_EQ(second->column, 1);
  EXPECT_EQ(second->imageId, 9);
}

TEST(TableBlockRead, CellsOutsideTheTableAreSkipped) {
  struct Case {
    int32_t row, column;
    bool inside;
  } cases[] = {
      {0, 0, true},   {1, 1, true},
      {2, 0, false},  {0, 2, false},
      {-1, 0, false}, {0, -1, false},
      {std::numeric_limits<int32_t>::max(), 0, false},
      {0, std::numeric_limits<int32_t>::min(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
    auto b = twoByTwo();
    b.cell(c.row, c.column);
    ExactBlock exact(b.build());
    auto table = exact.read();
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->cell(0).has_value(), c.inside);
  }
}

TEST(TableBlockRead, StringsAreCheckedAgainstThePool) {
  auto b = twoByTwo();
  int32_t hello = b.string(u"Hello");
  int32_t japanese = b.string(u"表の見出し");
  b.pool.append(u"no end");  // the pool's last string lacks its terminator
  int32_t unterminated = static_cast<int32_t>(b.pool.size()) - 6;
  ExactBlock exact(b.build());
  auto table = exact.read();
  ASSERT_TRUE(table.has_value());

  struct Case {
    int32_t offset;
    std::optional<std::u16string> expected;
  } cases[] = {
      {0, u""},
      {hello, u"Hello"},
      {hello + 3, u"lo"},
      {japanese, u"表の見出し"},
      {unterminated, std::nullopt},
      {static_cast<int32_t>(b.pool.size()), std::nullopt},  // one past the pool
      {-1, std::nullopt},
      {std::numeric_limits<int32_t>::min(), std::nullopt},
      {std::numeric_limits<int32_t>::max(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset);
    EXPECT_EQ(table->string(c.offset), c.expected);
  }
}

TEST(TableBlockRead, StringsStopAtTheLengthAndPoolLimits) {
  TableBuilder b;
  // One string exactly at the length limit (terminator included), one past it.
  int32_t longest = b.string(std::u16string(OSTREL_TABLE_MAX_STRING_UNITS - 1, u'a'));
  int32_t tooLong = b.string(std::u16string(OSTREL_TABLE_MAX_STRING_UNITS, u'b'));
  ExactBlock exact(b.build());
  auto table = exact.read();
  ASSERT_TRUE(table.has_value());
  auto found = table->string(longest);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size(), size_t(OSTREL_TABLE_MAX_STRING_UNITS - 1));
  EXPECT_FALSE(table->string(tooLong).has_value());
  EXPECT_TRUE(table->string(tooLong + 1).has_value());

  // With an unknown block size, offsets at or beyond the pool limit are refused
  // before anything is read (this block is far smaller than the limit).
  auto unbounded = TableBlock::read(exact.data);
  ASSERT_TRUE(unbounded.has_value());
  EXPECT_FALSE(unbounded->string(OSTREL_TABLE_MAX_POOL_UNITS).has_value());
  EXPECT_EQ(unbounded->string(tooLong + 1)->size(), size_t(OSTREL_TABLE_MAX_STRING_UNITS - 1));
}

TEST(TableBlockRead, UnalignedBlockReadsTheSame) {
  auto b = twoByTwo();
  b.cell(1, 1).fontSize = 12.5f;
  int32_t text = b.string(u"odd");
  auto block = b.build();
  for (size_t shift : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "shift " << shift);
    ExactBlock exact(block, shift);
    auto table = exact.read();
    ASSERT_TRUE(table.has_value());
    EXPECT_FLOAT_EQ(table->columnWidth(1), 60.0f);
    EXPECT_FLOAT_EQ(table->cell(0)->fontSize, 12.5f);
    EXPECT_EQ(table->string(text), u"odd");
  }
}

TEST(TableBlockRead, FloatsAreMadeSafe) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto b = twoByTwo();
  b.columnWidths = {nan, 1e30f};
  b.rowHeights = {-inf, -25.0f};
  b.head.x = inf;
  b.head.y = 12.5f;
  b.head.opacity = 3.0f;
  b.head.gridA = nan;
  b.head.captionFontSize = 1e9f;
  auto& c = b.cell(0, 0);
  c.backR = -0.5f;
  c.backG = 0.25f;
  c.backA = 2.0f;
  c.fontSize = -4.0f;
  c.offsetX = -1e20f;
  ExactBlock exact(b.build());
  auto table = exact.read();
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->columnWidth(0), 0.0f);
  EXPECT_EQ(table->columnWidth(1), OSTREL_TABLE_MAX_COORDINATE);
  EXPECT_EQ(table->rowHeight(0), 0.0f);
  EXPECT_EQ(table->rowHeight(1), -25.0f);  // negative sizes stay what they are
  EXPECT_EQ(table->head().x, 0.0f);
  EXPECT_EQ(table->head().y, 12.5f);
  EXPECT_EQ(table->head().opacity, 3.0f);  // not clamped: the alphas are divided by it
  EXPECT_EQ(table->head().gridA, 0.0f);
  EXPECT_EQ(table->head().captionFontSize, OSTREL_TABLE_MAX_FONT_SIZE);
  auto cell = table->cell(0);
  EXPECT_EQ(cell->backR, 0.0f);
  EXPECT_EQ(cell->backG, 0.25f);
  EXPECT_EQ(cell->backA, 1.0f);
  EXPECT_EQ(cell->fontSize, 0.0f);
  EXPECT_EQ(cell->offsetX, -OSTREL_TABLE_MAX_COORDINATE);
}

}  // namespace
}  // namespace ostrel::render
