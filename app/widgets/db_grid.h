// TDBGrid: the data-aware grid.
//
// The grid owns no data. Through its data link it sees the window of the
// data set's record buffers that holds the current record; it paints those
// rows and nothing more, and asks for as many buffers as it has rows on the
// screen, so a table of a million records costs what one screenful costs.
// Every move the user makes (keys, wheel, click, scroll bar) moves the data
// set; the data set's events repaint the grid.
//
// Field texts are single-byte code-page texts; the grid decodes them with
// its codec when it paints. Failures of the data set while the user moves
// it are reported through the application's standard exception report.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/widgets/code_page_codec.h"

namespace platform::db {
class TDataSource;
class TDataSet;
class TField;
}  // namespace platform::db

namespace nabor {

// One column: the field it shows (found by name, so calculated and lookup
// fields are columns like any other), its title and its width in pixels.
struct TColumn {
  static constexpr int kDefaultWidth = -1;

  std::string field_name;
  QString title;              // empty: the field's display name
  int width = kDefaultWidth;  // default: wide enough for the field's display width and the title
};

class TDBGrid : public QAbstractScrollArea {
 public:
  // Width of the indicator column that marks the current row.
  static constexpr int kIndicatorWidth = 11;
  // Width of a column whose field is missing.
  static constexpr int kDefaultColumnWidth = 64;
  // The narrowest a user can drag a column.
  static constexpr int kMinColumnWidth = 4;

  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  platform::db::TDataSource* DataSource() const;
  void SetDataSource(platform::db::TDataSource* source);

  // No columns: one per visible field of the data set, in field order.
  const std::vector<TColumn>& Columns() const { return columns_; }
  void SetColumns(std::vector<TColumn> columns);
  // The columns shown: the given ones, or the fields' default columns.
  std::vector<TColumn> ShownColumns() const;
  // The width a shown column is painted with.
  int ColumnWidth(const TColumn& column) const;

  // The code page of the field texts.
  const TCodePageCodec& Codec() const { return codec_; }
  void SetCodec(const TCodePageCodec& codec);

  int RowHeight() const;
  // Whole data rows that fit under the titles, at least one.
  int VisibleRowCount() const;
  // The cell texts of the current record separated by tabs, as the copy
  // command puts it on the clipboard; empty without a current record.
  QString CurrentRowText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // A press on a title's right border and a drag resize that column; a
  // press on a row makes it current.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  class Link;

  platform::db::TDataSet* LinkedDataSet() const;
  // Follow the data set: the buffer count, the scroll bars, a repaint.
  void LinkActiveChanged();
  void DataChanged();
  void UpdateBufferCount();
  void UpdateVerticalScrollBar();
  void UpdateHorizontalScrollBar();
  void VerticalScrollAction(int action);
  // The fields of the shown columns, none where a field is missing.
  std::vector<platform::db::TField*> ColumnFields(const std::vector<TColumn>& columns) const;
  QString CellText(const platform::db::TField* field) const;
  // The column whose title's right border is at `x`, or -1.
  int ColumnBorderAt(int x) const;
  // What a paint needs of each shown column, looked up once per paint.
  struct TPaintColumn {
    QString title;  // the column's own title, empty for the field's name
    platform::db::TField* field;
    int width;
  };
  std::vector<TPaintColumn> PaintColumns() const;
  void PaintTitles(QPainter& painter, const std::vector<TPaintColumn>& columns);
  void PaintRows(QPainter& painter, const std::vector<TPaintColumn>& columns);
  // Runs a move of the data set the user asked for; a failure goes to the
  // application's standard exception report.
  template <typename Move>
  void UserMove(Move move);

  std::unique_ptr<Link> link_;
  std::vector<TColumn> columns_;
  TCodePageCodec codec_;
  // The wheel's turn not yet spent on a whole record.
  int wheel_remainder_ = 0;
  // The column being resized (-1: none), where the press was and the
  // column's width then.
  int resizing_column_ = -1;
  int resizing_from_x_ = 0;
  int resizing_from_width_ = 0;
};

}  // namespace nabor
