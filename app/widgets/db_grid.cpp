/*
 * Shows the records of a linked data set as rows, and turns keys, the wheel, clicks and the scroll
 * bar into moves of that data set. The grid keeps no records: the data link buffers as many as fit
 * the viewport, and painting makes each buffered row the active record in turn to read its fields.
 * A user's move changes only the data set; the link's callbacks then bring the vertical bar up to
 * date and repaint. Whatever changes the height, the font or the columns must also refresh the
 * buffer count or the horizontal range that depends on it.
 */
#include "app/widgets/db_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <exception>

#include "platform/db/data_link.h"
#include "platform/db/data_set.h"
#include "platform/db/exception_report.h"
#include "platform/db/field.h"

namespace nabor {

using platform::db::TDataSet;
using platform::db::TDataSource;
using platform::db::TField;

namespace {

// Space between a cell's border and its text.
constexpr int kCellPadding = 2;
// How near a title's border a press grips it.
constexpr int kBorderGrip = 3;
// One notch of an ordinary mouse wheel.
constexpr int kWheelNotch = 120;
// The scroll bar of a data set that knows no record numbers: top, middle,
// bottom.
constexpr int kUnnumberedMiddle = 1;
constexpr int kUnnumberedBottom = 2;

// Makes one of the link's rows the data set's active record while the grid
// reads its fields, and puts the active record back afterwards.
class ActiveRecordGuard {
 public:
  // Saves the active row on construction, so the guard has to exist before the first
  // SetActiveRecord.
  explicit ActiveRecordGuard(platform::db::TDataLink& link)
      : link_(link), saved_(link.ActiveRecord()) {}
  // Also runs when reading a field throws, so a failed paint does not leave the link on the wrong
  // row.
  ~ActiveRecordGuard() { link_.SetActiveRecord(saved_); }
  ActiveRecordGuard(const ActiveRecordGuard&) = delete;
  ActiveRecordGuard& operator=(const ActiveRecordGuard&) = delete;

 private:
  platform::db::TDataLink& link_;
  int saved_;
};

}  // namespace

// Passes the link's events on to the grid. A new layout takes the same path as a change of
// activity, since both can change the shown columns and their widths.
class TDBGrid::Link final : public platform::db::TDataLink {
 public:
  explicit Link(TDBGrid& grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_.LinkActiveChanged(); }
  void DataSetChanged() override { grid_.DataChanged(); }
  // The distance is not used: the whole viewport is repainted from the buffered rows.
  void DataSetScrolled(int) override { grid_.DataChanged(); }
  void LayoutChanged() override { grid_.LinkActiveChanged(); }
  // A changed value moves no record, so a repaint is enough and the scroll bar stays as it is.
  void RecordChanged(TField*) override { grid_.viewport()->update(); }

 private:
  TDBGrid& grid_;
};

TDBGrid::TDBGrid(QWidget* parent)
    : QAbstractScrollArea(parent), link_(std::make_unique<Link>(*this)) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setRange(0, 0);
  // The bar's actions are followed, not its value: the value is set from the data set, and
  // following it would turn that update into another move.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { VerticalScrollAction(action); });
  viewport()->setMouseTracking(true);  // the resize cursor over the titles' borders
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
}

// The link goes first: it must not call back into a half-destroyed grid.
TDBGrid::~TDBGrid() { link_.reset(); }

TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

void TDBGrid::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  LinkActiveChanged();
}

void TDBGrid::SetColumns(std::vector<TColumn> columns) {
  columns_ = std::move(columns);
  UpdateHorizontalScrollBar();
  viewport()->update();
}

// Null while the link is inactive, so callers need a single check for both "no data set" and
// "closed".
TDataSet* TDBGrid::LinkedDataSet() const { return link_->Active() ? link_->DataSet() : nullptr; }

// The grid's own columns win. Without them the visible fields are listed afresh on each call, with
// an empty title and the default width, which the callers replace by the field's own. With
// neither, the list is empty.
std::vector<TColumn> TDBGrid::ShownColumns() const {
  if (!columns_.empty()) return columns_;
  std::vector<TColumn> columns;
  if (const TDataSet* data_set = LinkedDataSet()) {
    for (const TField* field : data_set->Fields()) {
      if (field->Visible()) columns.push_back(TColumn{field->FieldName(), {}});
    }
  }
  return columns;
}

// The result runs parallel to `columns`. Its entries stay null without an active data set, and
// CellText shows a null field as empty text.
std::vector<TField*> TDBGrid::ColumnFields(const std::vector<TColumn>& columns) const {
  std::vector<TField*> fields(columns.size(), nullptr);
  if (const TDataSet* data_set = LinkedDataSet()) {
    for (size_t i = 0; i < columns.size(); ++i)
      fields[i] = data_set->FindField(columns[i].field_name);
  }
  return fields;
}

int TDBGrid::ColumnWidth(const TColumn& column) const {
  // A set width counts even when the field is missing; a negative one becomes 0.
  if (column.width != TColumn::kDefaultWidth) return std::max(column.width, 0);
  const TDataSet* data_set = LinkedDataSet();
  const TField* field = data_set != nullptr ? data_set->FindField(column.field_name) : nullptr;
  if (field == nullptr) return kDefaultColumnWidth;
  const QFontMetrics metrics = fontMetrics();
  const QString title = column.title.isEmpty() ? codec_.Decode(field->DisplayName()) : column.title;
  // The display width's digits measured as one text: a digit's advance is
  // fractional (7.6 pixels in the usual face), so a count times its rounded
  // advance would overstate the text by up to a pixel a digit.
  const QString digits(std::max(field->DisplayWidth(), 0), QLatin1Char('0'));
  // The wider of digits and title decides: digits of 76 pixels under a title of 90 give 90 + 2 * 2
  // = 94.
  return std::max(metrics.horizontalAdvance(digits), metrics.horizontalAdvance(title)) +
         2 * kCellPadding;
}

void TDBGrid::SetCodec(const TCodePageCodec& codec) {
  codec_ = codec;
  // Default widths are measured on decoded titles, so another code page can change the total.
  UpdateHorizontalScrollBar();
  viewport()->update();
}

// The title row and the record rows share this height, so record row n starts at RowHeight() * (n
// + 1). Painting and the mouse handlers both count on it.
int TDBGrid::RowHeight() const { return fontMetrics().height() + 3; }

int TDBGrid::VisibleRowCount() const {
  // One row goes to the titles and a partly visible last row is not counted: 200 pixels with rows
  // of 19 give (200 - 19) / 19 = 9. A viewport too low for any row still counts as 1, so the link
  // has a buffer and paging moves.
  return std::max((viewport()->height() - RowHeight()) / RowHeight(), 1);
}

QString TDBGrid::CellText(const TField* field) const {
  return field != nullptr ? codec_.Decode(field->DisplayText()) : QString();
}

QString TDBGrid::CurrentRowText() const {
  const TDataSet* data_set = LinkedDataSet();
  if (data_set == nullptr || data_set->IsEmpty()) return {};
  QStringList cells;
  // No row is chosen here: the fields are read from whatever record is active, which outside a
  // paint is the current one.
  for (const TField* field : ColumnFields(ShownColumns())) cells.push_back(CellText(field));
  return cells.join(QLatin1Char('\t'));
}

// --- Following the data set ------------------------------------------------------

void TDBGrid::LinkActiveChanged() {
  UpdateBufferCount();
  UpdateHorizontalScrollBar();
  DataChanged();
}

void TDBGrid::DataChanged() {
  UpdateVerticalScrollBar();
  viewport()->update();
}

void TDBGrid::UpdateBufferCount() {
  if (link_->BufferCount() == VisibleRowCount()) return;
  link_->SetBufferCount(VisibleRowCount());
  // The visible row count is also the bar's page step, so the bar is refreshed along with the
  // rows.
  DataChanged();
}

void TDBGrid::UpdateVerticalScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  // Keeps the bar silent while the data set's position is copied into it.
  const QSignalBlocker blocker(bar);
  TDataSet* data_set = LinkedDataSet();
  if (data_set == nullptr || data_set->IsEmpty()) {
    bar->setRange(0, 0);
    return;
  }
  bar->setPageStep(VisibleRowCount());
  // A record number of 0 or less is treated like a data set without numbers.
  const int record_number = data_set->IsSequenced() ? data_set->RecNo() : -1;
  if (record_number > 0) {
    bar->setRange(0, std::max(data_set->RecordCount() - 1, 0));
    // Record numbers start at 1 and the bar at 0: with 500 records, record 500 stands at 499, the
    // end of the range.
    bar->setValue(record_number - 1);
  } else {
    bar->setRange(0, kUnnumberedBottom);
    // Bof is asked first, so a data set at both ends shows as the top.
    bar->setValue(data_set->Bof() ? 0 : data_set->Eof() ? kUnnumberedBottom : kUnnumberedMiddle);
  }
}

void TDBGrid::UpdateHorizontalScrollBar() {
  int total = kIndicatorWidth;
  for (const TColumn& column : ShownColumns()) total += ColumnWidth(column);
  // Only what does not fit can be scrolled: a total of 700 in a viewport of 500 gives 0 to 200.
  horizontalScrollBar()->setRange(0, std::max(total - viewport()->width(), 0));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

// --- Moving the data set --------------------------------------------------------

template <typename Move>
void TDBGrid::UserMove(Move move) {
  TDataSet* data_set = LinkedDataSet();
  if (data_set == nullptr) return;
  try {
    move(*data_set);
  } catch (...) {
    // Reported here because an exception must not pass through Qt's event handling, from which the
    // moves are called.
    platform::db::HandleException();
  }
}

void TDBGrid::VerticalScrollAction(int action) {
  const int rows = VisibleRowCount();
  // Read before the move: the move's callbacks run UpdateVerticalScrollBar, which sets the bar
  // anew and would lose the position the user asked for.
  const int position = verticalScrollBar()->sliderPosition();
  UserMove([&](TDataSet& data_set) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd:
        data_set.MoveBy(1);
        break;
      case QAbstractSlider::SliderSingleStepSub:
        data_set.MoveBy(-1);
        break;
      case QAbstractSlider::SliderPageStepAdd:
        data_set.MoveBy(rows);
        break;
      case QAbstractSlider::SliderPageStepSub:
        data_set.MoveBy(-rows);
        break;
      case QAbstractSlider::SliderToMinimum:
        data_set.First();
        break;
      case QAbstractSlider::SliderToMaximum:
        data_set.Last();
        break;
      case QAbstractSlider::SliderMove:
        if (data_set.IsSequenced() && data_set.RecNo() > 0) {
          // The reverse of the bar's mapping: position 41 is record 42.
          data_set.SetRecNo(position + 1);
        } else if (position == 0) {
          // Without record numbers only the two ends mean something; a slider left in the middle
          // moves nothing.
          data_set.First();
        } else if (position >= verticalScrollBar()->maximum()) {
          data_set.Last();
        }
        break;
      default:
        break;
    }
  });
  // The bar shows where the data set went, not where the action pointed.
  UpdateVerticalScrollBar();
  // Qt takes the bar's value from the slider position after this handler returns, so the two must
  // agree by then.
  verticalScrollBar()->setSliderPosition(verticalScrollBar()->value());
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    QApplication::clipboard()->setText(CurrentRowText());
    return;
  }
  const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
  const int rows = VisibleRowCount();
  switch (event->key()) {
    case Qt::Key_Up:
      UserMove([](TDataSet& data_set) { data_set.MoveBy(-1); });
      return;
    case Qt::Key_Down:
      UserMove([](TDataSet& data_set) { data_set.MoveBy(1); });
      return;
    case Qt::Key_PageUp:
      UserMove([rows](TDataSet& data_set) { data_set.MoveBy(-rows); });
      return;
    case Qt::Key_PageDown:
      UserMove([rows](TDataSet& data_set) { data_set.MoveBy(rows); });
      return;
    case Qt::Key_Home:
      // Home and End move the data set only with Control; alone they go on to the base class like
      // the other unhandled keys.
      if (control) {
        UserMove([](TDataSet& data_set) { data_set.First(); });
        return;
      }
      break;
    case Qt::Key_End:
      if (control) {
        UserMove([](TDataSet& data_set) { data_set.Last(); });
        return;
      }
      break;
    default:
      break;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TDBGrid::wheelEvent(QWheelEvent* event) {
  // Fine-grained wheels send parts of a notch, which are saved up. Three turns of 50 give no move,
  // no move, then 150 / 120 = 1 notch with 30 left over. Division rounds towards zero, so turning
  // the other way adds up alike.
  wheel_remainder_ += event->angleDelta().y();
  const int notches = wheel_remainder_ / kWheelNotch;
  wheel_remainder_ -= notches * kWheelNotch;
  // Turning the wheel away from the user moves towards the first record.
  if (notches != 0) UserMove([notches](TDataSet& data_set) { data_set.MoveBy(-notches); });
  event->accept();
}

int TDBGrid::ColumnBorderAt(int x) const {
  // Borders are walked in viewport coordinates, so the horizontal scroll offset is taken off
  // first.
  int right = kIndicatorWidth - horizontalScrollBar()->value();
  const std::vector<TColumn> columns = ShownColumns();
  for (size_t i = 0; i < columns.size(); ++i) {
    right += ColumnWidth(columns[i]);
    // The first border in reach wins: with borders at 100 and 104, x = 102 grips the left one. The
    // result is the column to the left of the border, the one whose width changes.
    if (std::abs(x - right) <= kBorderGrip) return static_cast<int>(i);
  }
  return -1;
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  if (at.y() < RowHeight()) {
    resizing_column_ = ColumnBorderAt(at.x());
    if (resizing_column_ >= 0) {
      // The shown columns become the grid's own, so that the width stays.
      if (columns_.empty()) columns_ = ShownColumns();
      resizing_from_x_ = at.x();
      // ColumnWidth turns a default width into pixels, so the drag starts from the width on the
      // screen.
      resizing_from_width_ = ColumnWidth(columns_[static_cast<size_t>(resizing_column_)]);
    }
    // A press on the titles does not move the data set, whether or not it gripped a border.
    return;
  }
  const int row = (at.y() - RowHeight()) / RowHeight();
  // The space below the last record belongs to no row.
  if (row >= link_->RecordCount()) return;
  // The move is relative to the active row: with rows of 19, y = 60 gives (60 - 19) / 19 = row 2,
  // and from active row 5 that is a move by -3.
  const int distance = row - link_->ActiveRecord();
  if (distance != 0) UserMove([distance](TDataSet& data_set) { data_set.MoveBy(distance); });
}

void TDBGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (resizing_column_ >= 0) {
    // Reckoned from the press, not from the previous mouse move, so the border finds the pointer
    // again after the minimum width held it back. A width of 80 gripped at 200 is 110 with the
    // pointer at 230.
    columns_[static_cast<size_t>(resizing_column_)].width =
        std::max(resizing_from_width_ + at.x() - resizing_from_x_, kMinColumnWidth);
    UpdateHorizontalScrollBar();
    viewport()->update();
    return;
  }
  const bool on_border = at.y() < RowHeight() && ColumnBorderAt(at.x()) >= 0;
  viewport()->setCursor(on_border ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent*) { resizing_column_ = -1; }

// The indicator column stays in place while the cells shift, so the viewport is repainted and its
// pixels are not moved.
void TDBGrid::scrollContentsBy(int, int) { viewport()->update(); }

void TDBGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The height decides how many records the link buffers, the width how far the columns can
  // scroll.
  UpdateBufferCount();
  UpdateHorizontalScrollBar();
}

void TDBGrid::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // Row height and default column widths both come from the font.
  if (event->type() == QEvent::FontChange) {
    UpdateBufferCount();
    UpdateHorizontalScrollBar();
  }
}

// --- Painting -------------------------------------------------------------------

namespace {

// A raised cell: light top and left edges, dark bottom and right ones.
void PaintRaisedCell(QPainter& painter, const QRect& cell, const QPalette& palette) {
  painter.fillRect(cell, palette.button());
  painter.setPen(palette.color(QPalette::Light));
  painter.drawLine(cell.topLeft(), cell.topRight());
  painter.drawLine(cell.topLeft(), cell.bottomLeft());
  // Drawn after the light edges, so the two corners they share come out dark.
  painter.setPen(palette.color(QPalette::Dark));
  painter.drawLine(cell.bottomLeft(), cell.bottomRight());
  painter.drawLine(cell.topRight(), cell.bottomRight());
}

// The indicator of the current row: a small triangle pointing at it.
void PaintIndicator(QPainter& painter, const QRect& cell, const QColor& color) {
  const QPoint centre = cell.center();
  const QPoint points[] = {{centre.x() - 2, centre.y() - 4},
                           {centre.x() + 2, centre.y()},
                           {centre.x() - 2, centre.y() + 4}};
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPolygon(points, 3);
  painter.setBrush(Qt::NoBrush);
}

}  // namespace

void TDBGrid::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const std::vector<TPaintColumn> columns = PaintColumns();
  // Titles are painted first and outside the try, so they stay visible when a record's field
  // cannot be read.
  PaintTitles(painter, columns);
  try {
    PaintRows(painter, columns);
  } catch (...) {
    // A field that cannot be read leaves its rows blank; the user hears of
    // it once, after the paint, where a message box may open.
    QMetaObject::invokeMethod(
        this,
        [error = std::current_exception()] {
          // The stored exception is thrown again because HandleException is called, as elsewhere
          // in the grid, from inside a catch. With the grid as context, Qt drops the call if the
          // grid is destroyed first.
          try {
            std::rethrow_exception(error);
          } catch (...) {
            platform::db::HandleException();
          }
        },
        Qt::QueuedConnection);
  }
}

// Looks up fields and widths once per paint, so that the row loop need not repeat the look-up and
// the text measuring for each cell.
std::vector<TDBGrid::TPaintColumn> TDBGrid::PaintColumns() const {
  const std::vector<TColumn> shown = ShownColumns();
  const std::vector<TField*> fields = ColumnFields(shown);
  std::vector<TPaintColumn> columns;
  columns.reserve(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    columns.push_back(TPaintColumn{shown[i].title, fields[i], ColumnWidth(shown[i])});
  }
  return columns;
}

void TDBGrid::PaintTitles(QPainter& painter, const std::vector<TPaintColumn>& columns) {
  const QPalette& colours = palette();
  const int height = RowHeight();
  PaintRaisedCell(painter, QRect(0, 0, kIndicatorWidth, height), colours);
  int x = kIndicatorWidth - horizontalScrollBar()->value();
  for (const TPaintColumn& column : columns) {
    const QRect cell(x, 0, column.width, height);
    x += column.width;
    // Scrolled away entirely behind the indicator column.
    if (cell.right() < kIndicatorWidth) continue;
    painter.save();
    // A title scrolled partly out must not paint over the indicator's corner cell.
    painter.setClipRect(QRect(kIndicatorWidth, 0, viewport()->width(), height));
    PaintRaisedCell(painter, cell, colours);
    QString title = column.title;
    if (title.isEmpty() && column.field != nullptr) {
      title = codec_.Decode(column.field->DisplayName());
    }
    painter.setPen(colours.color(QPalette::ButtonText));
    // Intersected with the clip above, not put in its place, or the text could still reach the
    // indicator.
    painter.setClipRect(cell.adjusted(kCellPadding, 0, -kCellPadding, 0), Qt::IntersectClip);
    painter.drawText(cell.adjusted(kCellPadding, 0, -kCellPadding, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.restore();
  }
}

void TDBGrid::PaintRows(QPainter& painter, const std::vector<TPaintColumn>& columns) {
  const int count = link_->RecordCount();
  if (count == 0) return;
  const QPalette& colours = palette();
  const int height = RowHeight();
  // Read before the loop, since SetActiveRecord changes what the link reports as active.
  const int active = link_->ActiveRecord();
  // The current row stays highlighted without the focus, in the inactive colours.
  const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  const int left = kIndicatorWidth - horizontalScrollBar()->value();

  // From here until the function ends, the link's active record is only borrowed for reading.
  const ActiveRecordGuard guard(*link_);
  for (int row = 0; row < count; ++row) {
    const int top = height * (row + 1);
    const bool current = row == active;
    PaintRaisedCell(painter, QRect(0, top, kIndicatorWidth, height), colours);
    if (current) PaintIndicator(painter, QRect(0, top, kIndicatorWidth, height), Qt::black);

    painter.save();
    painter.setClipRect(QRect(kIndicatorWidth, top, viewport()->width(), height));
    // From here the fields give this row's values; CellText takes no row and relies on it.
    link_->SetActiveRecord(row);
    int x = left;
    for (const TPaintColumn& column : columns) {
      const QRect cell(x, top, column.width, height);
      x += column.width;
      // The highlight goes down first, as it would cover the grid lines and the text.
      if (current) painter.fillRect(cell, colours.brush(group, QPalette::Highlight));
      painter.setPen(colours.color(QPalette::Mid));
      painter.drawLine(cell.topRight(), cell.bottomRight());
      painter.drawLine(cell.bottomLeft(), cell.bottomRight());
      painter.setPen(colours.color(group, current ? QPalette::HighlightedText : QPalette::Text));
      const QRect text_area = cell.adjusted(kCellPadding, 0, -kCellPadding, 0);
      painter.save();
      // Long text is cut at the cell's padding, and the row's clip still keeps it off the
      // indicator.
      painter.setClipRect(text_area, Qt::IntersectClip);
      painter.drawText(text_area, Qt::AlignLeft | Qt::AlignVCenter, CellText(column.field));
      painter.restore();
    }
    painter.restore();
  }
}

}  // namespace nabor
