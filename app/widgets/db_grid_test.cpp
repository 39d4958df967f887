/*
 * Sends simulated keys, wheel turns, clicks and scroll bar actions to a grid and checks what they
 * do to an in-memory data set. Directory builds the data, subscribers whose street names are
 * looked up in a second table, and GridTest lays a grid of exactly five data rows over it. An
 * action moves the data set through the data source; the tests then read back the record number,
 * scroll bar, cell texts, column widths or painted pixels. Record numbers count from 1, and the
 * fixture's tests begin at record 1 of 30.
 */
#include "app/widgets/db_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "platform/db/data_source.h"
#include "platform/db/exception_report.h"
#include "platform/db/memory_data_set.h"
#include "platform/db/string_field.h"
#include "platform/os/locale.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace nabor {
namespace {

using platform::Variant;
using platform::db::TDataSet;
using platform::db::TDataSource;
using platform::db::TStringField;
using platform::db::testing::TMemoryDataSet;

// The literals here are UTF-8, while the fields hold one byte per character. No test sets a codec,
// so the Cyrillic texts expected below rest on the grid's default codec decoding this same code
// page.
std::string Cp1251(const char* utf8) { return platform::os::EncodeCodePage(1251, utf8); }

// Subscribers in number order with the street name looked up by street
// code, in windows-1251 as the directory stores them.
class Directory {
 public:
  // The streets are filled before the subscribers that look names up in them. Row i gets the
  // number 5550001 + i, while names, streets and dom repeat every 3, 2 and 40 rows: i = 1 gives
  // 5550002, the second name, street 00002 and dom 2.
  explicit Directory(int subscribers) {
    streets_.SetName("Streets");
    streets_.DefineField("KODUL", platform::db::ftString, 5);
    streets_.DefineField("NAME", platform::db::ftString, 40);
    streets_.SetIndexFieldName("KODUL");
    streets_.Open();
    streets_.AppendRecord({Variant("00001"), Variant(Cp1251("ЛЕНИНА"))});
    streets_.AppendRecord({Variant("00002"), Variant(Cp1251("МИРА"))});
    streets_.First();

    subscribers_.SetName("Subscribers");
    subscribers_.DefineField("Numtel", platform::db::ftString, 7);
    subscribers_.DefineField("Name", platform::db::ftString, 40);
    subscribers_.DefineField("kodul", platform::db::ftString, 6);
    subscribers_.DefineField("dom", platform::db::ftString, 5);
    subscribers_.SetIndexFieldName("Numtel");
    for (const auto& [name, size] :
         {std::pair{"Numtel", 7}, {"Name", 40}, {"kodul", 6}, {"dom", 5}}) {
      auto* field = new TStringField(&subscribers_);
      field->SetFieldName(name);
      field->SetSize(size);
      field->SetDataSet(&subscribers_);
    }
    // The lookup field stores nothing, so it has no DefineField and the appended records carry
    // four values. It finds the street whose KODUL equals the subscriber's kodul and shows its
    // NAME: 00002 gives МИРА. Attached last, it also comes last among the default columns.
    auto* street = new TStringField(&subscribers_);
    street->SetFieldName("NameUl");
    street->SetFieldKind(platform::db::fkLookup);
    street->SetLookupDataSet(&streets_);
    street->SetKeyFields("kodul");
    street->SetLookupKeyFields("KODUL");
    street->SetLookupResultField("NAME");
    street->SetDataSet(&subscribers_);
    subscribers_.Open();
    const std::string names[] = {Cp1251("ИВАНОВ И.И."), Cp1251("ПЕТРОВА А.С."),
                                 Cp1251("СИДОРОВ П.П.")};
    for (int i = 0; i < subscribers; ++i) {
      subscribers_.AppendRecord({Variant(platform::Format("%07d", 5550001 + i)),
                                 Variant(names[i % 3]), Variant(i % 2 == 0 ? "00001" : "00002"),
                                 Variant(std::to_string(i % 40 + 1))});
    }
    subscribers_.First();
    source_.SetDataSet(&subscribers_);
  }

  TMemoryDataSet& Subscribers() { return subscribers_; }
  TDataSource& Source() { return source_; }

 private:
  TMemoryDataSet streets_;
  TMemoryDataSet subscribers_;
  TDataSource source_;
};

std::vector<TColumn> DirectoryColumns() {
  return {{"Numtel", QString::fromUtf8("№ тел.")},
          {"Name", QString::fromUtf8("ФИО/Организация"), 150},
          {"NameUl", QString::fromUtf8("Улица"), 100},
          {"dom", QString::fromUtf8("Дом"), 37}};
}

// A grid of `rows` whole data rows over `directory`, shown offscreen.
class GridTest : public ::testing::Test {
 protected:
  explicit GridTest(int subscribers = 30) : directory_(subscribers) {}

  void SetUp() override {
    grid_.SetColumns(DirectoryColumns());
    grid_.SetDataSource(&directory_.Source());
    grid_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid_));
    ResizeToRows(5);
  }

  // Makes exactly `rows` data rows fit by adding one row height for the titles: for 5 rows the
  // viewport becomes 6 row heights tall. An ASSERT that fails here ends only this helper, not the
  // test that called it.
  void ResizeToRows(int rows) {
    QCoreApplication::processEvents();  // the scroll bars come and go queued
    // The frame and a visible horizontal scroll bar take up this height, so it is measured anew on
    // each call, after the pending events.
    const int chrome = grid_.height() - grid_.viewport()->height();
    grid_.resize(420, chrome + grid_.RowHeight() * (rows + 1));
    QCoreApplication::processEvents();
    ASSERT_EQ(grid_.VisibleRowCount(), rows);
  }

  TDataSet& Data() { return directory_.Subscribers(); }
  int RecNo() { return directory_.Subscribers().RecNo(); }
  QString Numtel() { return QString::fromStdString(Data().FieldByName("Numtel")->AsString()); }

  // Declared before the grid, so the grid is destroyed first and its source is still there.
  Directory directory_;
  TDBGrid grid_;
};

TEST_F(GridTest, TheRingHoldsTheVisibleRowsAndFollowsTheGridsHeight) {
  EXPECT_EQ(directory_.Subscribers().BufferCount(), 5);
  ResizeToRows(8);
  EXPECT_EQ(directory_.Subscribers().BufferCount(), 8);
  ResizeToRows(3);
  EXPECT_EQ(directory_.Subscribers().BufferCount(), 3);
  EXPECT_EQ(RecNo(), 1);
}

TEST_F(GridTest, KeysMoveTheDataSetAndTheScrollBarFollows) {
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int rec_no;
  };
  // A page is the five visible rows: 2 + 5 = 7, 7 + 5 = 12, 11 - 5 = 6, 30 - 5 = 25. Moves past
  // either end stop at record 30 or 1, and End without Ctrl leaves the record alone.
  const Step steps[] = {
      {Qt::Key_Down, Qt::NoModifier, 2},      {Qt::Key_PageDown, Qt::NoModifier, 7},
      {Qt::Key_PageDown, Qt::NoModifier, 12}, {Qt::Key_Up, Qt::NoModifier, 11},
      {Qt::Key_PageUp, Qt::NoModifier, 6},    {Qt::Key_End, Qt::ControlModifier, 30},
      {Qt::Key_Down, Qt::NoModifier, 30},     {Qt::Key_PageUp, Qt::NoModifier, 25},
      {Qt::Key_Home, Qt::ControlModifier, 1}, {Qt::Key_Up, Qt::NoModifier, 1},
      {Qt::Key_PageUp, Qt::NoModifier, 1},    {Qt::Key_End, Qt::NoModifier, 1},
  };
  for (const Step& step : steps) {
    QTest::keyClick(&grid_, step.key, step.modifiers);
    EXPECT_EQ(RecNo(), step.rec_no) << QTest::toString(step.key);
    EXPECT_EQ(grid_.verticalScrollBar()->maximum(), 29);
    EXPECT_EQ(grid_.verticalScrollBar()->value(), step.rec_no - 1);
  }
}

TEST_F(GridTest, TheWheelMovesOneRecordPerNotch) {
  auto turn = [this](int delta) {
    const QPointF centre = grid_.viewport()->rect().center();
    // The empty braces are the pixel delta; the pair is the angle delta, in which 120 units make
    // one notch.
    QWheelEvent event(centre, grid_.viewport()->mapToGlobal(centre), {}, {0, delta}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid_.viewport(), &event);
  };
  turn(-240);  // towards the user: forward
  EXPECT_EQ(RecNo(), 3);
  turn(120);
  EXPECT_EQ(RecNo(), 2);
  turn(-60);  // half a notch of a fine wheel waits for the other half
  EXPECT_EQ(RecNo(), 2);
  turn(-60);
  EXPECT_EQ(RecNo(), 3);
}

TEST_F(GridTest, AClickMakesTheRowCurrent) {
  const int row_height = grid_.RowHeight();
  // The titles take the first row height, so data row n starts at n row heights; x = 60 lies to
  // the right of the 11-pixel indicator column.
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(60, row_height * 4 + 2));
  EXPECT_EQ(RecNo(), 4);  // the fourth data row under the titles
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(60, row_height + 2));
  EXPECT_EQ(RecNo(), 1);
  // The titles and the empty space below the last record move nothing.
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(60, 2));
  EXPECT_EQ(RecNo(), 1);
  EXPECT_TRUE(grid_.hasFocus());
}

TEST_F(GridTest, TheScrollBarMovesTheDataSetAndShowsWhereItWent) {
  QScrollBar* bar = grid_.verticalScrollBar();
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(RecNo(), 2);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(RecNo(), 7);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(RecNo(), 30);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(RecNo(), 25);
  EXPECT_EQ(bar->value(), 24);
  // Triggering an action moves the slider position before the value, so the position is checked
  // too: both must end at 25 - 1 = 24.
  EXPECT_EQ(bar->sliderPosition(), 24);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(RecNo(), 1);
  EXPECT_EQ(bar->sliderPosition(), 0);
}

TEST_F(GridTest, CellsShowTheDecodedDisplayTextsOfTheColumnsFields) {
  EXPECT_EQ(grid_.CurrentRowText(), QString::fromUtf8("5550001\tИВАНОВ И.И.\tЛЕНИНА\t1"));
  QTest::keyClick(&grid_, Qt::Key_Down);
  QTest::keyClick(&grid_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("5550002\tПЕТРОВА А.С.\tМИРА\t2"));
  // A column whose field the data set lacks stays empty.
  grid_.SetColumns({{"Numtel", {}}, {"missing", {}}, {"dom", {}}});
  // The missing field's empty text keeps its tab, so the cells after it stay in their places.
  EXPECT_EQ(grid_.CurrentRowText(), QString::fromUtf8("5550002\t\t2"));
  EXPECT_EQ(grid_.ColumnWidth(grid_.Columns()[1]), TDBGrid::kDefaultColumnWidth);
}

TEST_F(GridTest, WithoutColumnsEveryVisibleFieldIsAColumnUnderItsName) {
  // Hiding kodul only takes away its column; the lookup still works from it, so ЛЕНИНА is expected
  // below.
  Data().FieldByName("kodul")->SetVisible(false);
  grid_.SetColumns({});
  std::vector<std::string> names;
  for (const TColumn& column : grid_.ShownColumns()) names.push_back(column.field_name);
  EXPECT_EQ(names, (std::vector<std::string>{"Numtel", "Name", "dom", "NameUl"}));
  EXPECT_EQ(grid_.CurrentRowText(), QString::fromUtf8("5550001\tИВАНОВ И.И.\t1\tЛЕНИНА"));
}

TEST_F(GridTest, DefaultWidthsFitTheFieldsDisplayWidthAndTheTitle) {
  const QFontMetrics metrics = grid_.fontMetrics();
  const int digits = metrics.horizontalAdvance(QStringLiteral("0000000"));
  // The default width is the larger of the field's and the title's text width plus 4 pixels. The
  // one-letter title is narrower than Numtel's seven digits, so the digits decide here and the
  // long title decides below.
  EXPECT_EQ(grid_.ColumnWidth({"Numtel", QStringLiteral("N")}), digits + 4);
  // The digits as one text, not seven rounded advances of one.
  EXPECT_LE(digits, 7 * metrics.horizontalAdvance(QLatin1Char('0')));
  const QString long_title = QStringLiteral("A title wider than seven digits");
  EXPECT_EQ(grid_.ColumnWidth({"Numtel", long_title}), metrics.horizontalAdvance(long_title) + 4);
  EXPECT_EQ(grid_.ColumnWidth({"Numtel", {}, 203}), 203);
}

TEST_F(GridTest, DraggingATitlesBorderResizesItsColumn) {
  const int numtel = grid_.ColumnWidth(grid_.Columns()[0]);
  const int border = TDBGrid::kIndicatorWidth + numtel + 150;  // right of the second column
  const int y = grid_.RowHeight() / 2;
  // The press is one pixel left of the border, so the drag to border + 40 covers 41 pixels: 150 +
  // 41 = 191.
  QTest::mousePress(grid_.viewport(), Qt::LeftButton, {}, QPoint(border - 1, y));
  QTest::mouseMove(grid_.viewport(), QPoint(border + 40, y));
  QTest::mouseRelease(grid_.viewport(), Qt::LeftButton, {}, QPoint(border + 40, y));
  EXPECT_EQ(grid_.Columns()[1].width, 191);
  // The column now ends at border + 41, one pixel right of this press. Dragging to x = 0 would
  // make the width negative, so it must stop at kMinColumnWidth.
  QTest::mousePress(grid_.viewport(), Qt::LeftButton, {}, QPoint(border + 40, y));
  QTest::mouseMove(grid_.viewport(), QPoint(0, y));  // never narrower than the least
  QTest::mouseRelease(grid_.viewport(), Qt::LeftButton, {}, QPoint(0, y));
  EXPECT_EQ(grid_.Columns()[1].width, TDBGrid::kMinColumnWidth);
  EXPECT_EQ(RecNo(), 1);  // the titles move no record
  // Default columns become the grid's own when one of them is resized.
  grid_.SetColumns({});
  // With no columns set, the shown ones come from the fields. The drag must copy them all into
  // Columns(), or the new width would have no place to be kept.
  const int first = TDBGrid::kIndicatorWidth + grid_.ColumnWidth(grid_.ShownColumns()[0]);
  QTest::mousePress(grid_.viewport(), Qt::LeftButton, {}, QPoint(first, y));
  QTest::mouseMove(grid_.viewport(), QPoint(first + 10, y));
  QTest::mouseRelease(grid_.viewport(), Qt::LeftButton, {}, QPoint(first + 10, y));
  ASSERT_EQ(grid_.Columns().size(), grid_.ShownColumns().size());
  EXPECT_EQ(grid_.Columns()[0].width, first + 10 - TDBGrid::kIndicatorWidth);
}

TEST_F(GridTest, TheCurrentRowIsMarked) {
  QTest::keyClick(&grid_, Qt::Key_Down);
  QTest::keyClick(&grid_, Qt::Key_Down);
  const QImage image = grid_.viewport()->grab().toImage();
  EXPECT_FALSE(grid_.horizontalScrollBar()->isVisible()) << grid_.horizontalScrollBar()->maximum();
  const int row_height = grid_.RowHeight();
  const QColor highlight = grid_.palette().color(QPalette::Active, QPalette::Highlight);
  const QColor base = grid_.palette().color(QPalette::Base);
  // Sample the last column's empty right part of each row.
  const int x =
      TDBGrid::kIndicatorWidth + grid_.ColumnWidth(DirectoryColumns()[0]) + 150 + 100 + 30;
  // The sample lies 30 pixels into the 37-pixel dom column, past its one-digit text, and half a
  // row down. Two Downs from record 1 make row index 2 the current one.
  for (int row = 0; row < 5; ++row) {
    const QColor seen = image.pixelColor(x, row_height * (row + 1) + row_height / 2);
    EXPECT_EQ(seen, row == 2 ? highlight : base) << "row " << row;
  }
  // The indicator column holds the mark in the current row only.
  auto dark_pixels = [&](int row) {
    int count = 0;
    // Two pixels are skipped at each edge of the cell, which leaves x from 2 to 8; a lightness
    // under 64 of 255 counts as dark.
    for (int y = row_height * (row + 1) + 2; y < row_height * (row + 2) - 2; ++y) {
      for (int dx = 2; dx < TDBGrid::kIndicatorWidth - 2; ++dx) {
        if (image.pixelColor(dx, y).lightness() < 64) ++count;
      }
    }
    return count;
  };
  EXPECT_GT(dark_pixels(2), 4);
  EXPECT_EQ(dark_pixels(1), 0);
  EXPECT_EQ(dark_pixels(3), 0);
}

TEST_F(GridTest, AFailedMoveIsReportedAndTheGridStays) {
  std::vector<std::string> reports;
  // The lambda refers to the local `reports`, so the previous report must be put back before that
  // vector goes away.
  const auto previous = platform::db::SetExceptionReport(
      [&](const std::exception& error) { reports.emplace_back(error.what()); });
  // The hook throws before the record changes, so both keys fail, each failure is reported once
  // and the record number stays 1.
  Data().BeforeScroll = [](TDataSet&) { throw platform::Exception("Record is locked"); };
  QTest::keyClick(&grid_, Qt::Key_Down);
  QTest::keyClick(&grid_, Qt::Key_End, Qt::ControlModifier);
  platform::db::SetExceptionReport(previous);
  EXPECT_EQ(reports, (std::vector<std::string>{"Record is locked", "Record is locked"}));
  EXPECT_EQ(RecNo(), 1);
}

TEST_F(GridTest, AClosedDataSetShowsNoRowsAndOpensAgain) {
  Data().Close();
  EXPECT_EQ(grid_.CurrentRowText(), QString());
  EXPECT_EQ(grid_.verticalScrollBar()->maximum(), 0);
  QTest::keyClick(&grid_, Qt::Key_Down);  // nothing to move
  Data().Open();
  EXPECT_EQ(directory_.Subscribers().BufferCount(), 5);
  QTest::keyClick(&grid_, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Numtel(), QStringLiteral("5550030"));
  // A disabled source hides the data set as well.
  directory_.Source().SetEnabled(false);
  EXPECT_EQ(grid_.CurrentRowText(), QString());
  directory_.Source().SetEnabled(true);
  EXPECT_EQ(grid_.CurrentRowText().left(7), QStringLiteral("5550030"));
}

// The reads a move costs do not grow with the data set.
TEST(GridCostTest, AMoveReadsAboutAScreenfulWhateverTheSize) {
  // Returns the reads of the subscribers for each of five moves, with the repaint by grab()
  // counted in, so a read made while painting would show. Reads of the streets table are not
  // included.
  auto reads_of_moves = [](int subscribers) {
    Directory directory(subscribers);
    TDBGrid grid;
    grid.SetColumns(DirectoryColumns());
    grid.resize(420, 200);
    grid.SetDataSource(&directory.Source());
    grid.show();
    std::vector<int> reads;
    for (auto [key, modifiers] : {std::pair{Qt::Key_End, Qt::ControlModifier},
                                  {Qt::Key_PageUp, Qt::NoModifier},
                                  {Qt::Key_Home, Qt::ControlModifier},
                                  {Qt::Key_PageDown, Qt::NoModifier},
                                  {Qt::Key_Down, Qt::NoModifier}}) {
      const int before = directory.Subscribers().ReadCount();
      QTest::keyClick(&grid, key, modifiers);
      grid.grab();  // painting reads nothing
      reads.push_back(directory.Subscribers().ReadCount() - before);
    }
    for (const int count : reads) EXPECT_LE(count, 2 * grid.VisibleRowCount() + 2);
    return reads;
  };
  // Both sizes must cost the same, move for move, and not merely stay under the bound.
  EXPECT_EQ(reads_of_moves(40), reads_of_moves(800));
}

}  // namespace
}  // namespace nabor
