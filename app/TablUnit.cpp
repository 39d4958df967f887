/*
 * Builds the telephone search window and answers its events. The constructor makes the widgets,
 * opens four read-only tables and then joins the grid and the banner strip to them. An activation
 * reopens the tables, refills the street cache and restarts the banners; closing stops the timer
 * and closes the tables. A typed text becomes code-page bytes and then a key for the index in use,
 * and the seek moves the record the grid shows. The address search also needs the street code
 * stored on leaving the street combo.
 */
#include "app/TablUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "app/UlViewUnit.h"
#include "app/widgets/db_grid.h"
#include "app/widgets/design_font.h"
#include "app/widgets/form_placement.h"
#include "app/widgets/rx_gif_animator.h"
#include "app/widgets/secret_panel.h"
#include "platform/db/data_source.h"
#include "platform/db/exception_report.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_field.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "tables/TorvikTb.h"

namespace nabor {

using platform::Variant;
using platform::db::TDataSource;

namespace {

// The window's design.
constexpr QRect kDesignPlace(153, 99, 668, 378);
// Strip and grid end at 80 + 177 = 257, above the search controls at 264. Hiding the strip gives
// its 80 to the grid, so the bottom edge stays at 257 and the controls need not move.
constexpr int kStripHeight = 80;
constexpr int kGridHeight = 177;
constexpr QRect kRadioSortPlace(8, 264, 153, 105);
constexpr QRect kPanelPlace(168, 264, 361, 73);

// The search orders: the caption of the item and the index's field list.
struct SearchOrder {
  const char* caption;
  const char* index_field_names;
};
// The position here is the radio item's number and also picks the panel and control in
// RadioSortClick, so those lists must keep the same order. The index fields fix the order of the
// seek values: AddressSearch passes street code, house and korpus for "kodul;dom;korp".
constexpr SearchOrder kSearchOrders[] = {
    {"По № тел.", "Numtel"},
    {"По адресу", "kodul;dom;korp"},
    {"По ФИО", "NAME"},
};

const char* const kStoredLines[] = {
    "Лорнская ГТС",
    "предлагает разместить рекламу",
    "в нашем ежемесячном телефонном справочнике.",
    "Вашу рекламу увидят все.",
    "Звоните 555-55-55. Ночью дешевле.",
};

tables::TTorvikTable* MakeTable(platform::db::TComponent& owner, const char* name,
                                const char* table_name) {
  auto* table = new tables::TTorvikTable(&owner);
  table->SetName(name);
  table->SetTableName(table_name);
  table->SetReadOnly(true);
  table->SetLockRetryCount(15);
  table->SetLockWaitTime(100);
  table->SetForceBufferFlush(false);
  table->SetEngineVersion("1.19");
  return table;
}

template <typename Field>
Field* AddField(platform::db::TComponent& owner, platform::db::TDataSet& data_set, const char* name,
                int size = 0) {
  auto* field = new Field(&owner);
  field->SetFieldName(name);
  if (size > 0) field->SetSize(size);
  field->SetDataSet(&data_set);
  return field;
}

QLabel* AddLabel(QWidget* parent, const char* text, int x, int y) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->move(x, y);
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, int x, int y, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(x, y, width, 21);
  return edit;
}

QFrame* AddPanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setGeometry(kPanelPlace);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  return panel;
}

}  // namespace

// The callback runs before the base opens the list, so the items it puts in are the ones shown. It
// may be unset, and calling an empty std::function would throw.
void TStreetComboBox::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

// The order matters: MakeGrid lays out strip and grid together, so the strip and the window's size
// must be there first. Opening the tables is not wrapped in Report, so a failure leaves the
// constructor. The timer gets its interval here and is started by FormActivate.
TFindForm::TFindForm(TApplication& application, QWidget* parent)
    : QWidget(parent), application_(application) {
  setObjectName(QStringLiteral("FindForm"));
  setWindowTitle(QString::fromUtf8("Поиск телефонов"));
  setFont(DesignFont(kFontHeight));
  setGeometry(kDesignPlace);
  MakeBannerStrip();
  MakeGrid();
  MakeSearchControls();
  form_placement1_ = new TFormPlacement(*this, QStringLiteral("telkat.ini"));
  timer1_.setInterval(kBannerTimerInterval);
  connect(&timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // The tables are stored as active: they open while the window is made.
  MakeTables();
  db_grid1_->SetDataSource(data_source1_);
  banner_strip_ = std::make_unique<TBannerStrip>(*torvik_table4_, *secret_panel1_,
                                                 *rx_gif_animator1_, application_.Codec());
}

// Child widgets are deleted by the QWidget base, after the members are gone. The grid therefore
// outlives `components_`, the owner of its data source, and would keep a dangling pointer.
TFindForm::~TFindForm() {
  // The grid lets go of its data source before the components go.
  db_grid1_->SetDataSource(nullptr);
}

// Table 1 holds the subscribers, 2 supplies their street names, 3 feeds the street cache and 4 the
// banners. With street.DAT open twice, filling the cache does not move the cursor of the lookup
// table.
void TFindForm::MakeTables() {
  torvik_table1_ = MakeTable(components_, "TorvikTable1", "base2.DAT");
  torvik_table1_->SetIndexFieldNames("Numtel");
  data_source1_ = new TDataSource(&components_);
  data_source1_->SetName("DataSource1");
  data_source1_->SetDataSet(torvik_table1_);

  torvik_table2_ = MakeTable(components_, "TorvikTable2", "street.DAT");
  torvik_table2_->SetIndexName("indkodul");
  torvik_table2_->SetMasterSource(data_source1_);
  data_source2_ = new TDataSource(&components_);
  data_source2_->SetName("DataSource2");
  data_source2_->SetDataSet(torvik_table2_);

  torvik_table3_ = MakeTable(components_, "TorvikTable3", "street.DAT");
  torvik_table4_ = MakeTable(components_, "TorvikTable4", "banners.DAT");

  using platform::db::TAutoIncField;
  using platform::db::TStringField;
  AddField<TStringField>(components_, *torvik_table1_, "Numtel", 7);
  AddField<TStringField>(components_, *torvik_table1_, "Name", 120);
  AddField<TStringField>(components_, *torvik_table1_, "kodul", 6);
  AddField<TStringField>(components_, *torvik_table1_, "dom", 5);
  AddField<TStringField>(components_, *torvik_table1_, "korp", 5);
  AddField<TAutoIncField>(components_, *torvik_table1_, "id");
  // The street name is looked up, not stored with the subscriber: the record's "kodul" is sought
  // among the KODUL values of table 2, and the NAME found there becomes "NameUl".
  auto* street_name = new TStringField(&components_);
  street_name->SetFieldName("NameUl");
  street_name->SetFieldKind(platform::db::fkLookup);
  street_name->SetLookupDataSet(torvik_table2_);
  street_name->SetKeyFields("kodul");
  street_name->SetLookupKeyFields("KODUL");
  street_name->SetLookupResultField("NAME");
  street_name->SetSize(40);
  street_name->SetDataSet(torvik_table1_);
  AddField<TAutoIncField>(components_, *torvik_table3_, "RecordID");
  AddField<TStringField>(components_, *torvik_table3_, "KODUL", 5);
  AddField<TStringField>(components_, *torvik_table3_, "NAME", 40);

  for (tables::TTorvikTable* table : Tables()) {
    table->Open();
  }
}

void TFindForm::MakeBannerStrip() {
  secret_panel1_ = new TSecretPanel(this);
  secret_panel1_->setObjectName(QStringLiteral("SecretPanel1"));
  secret_panel1_->SetInterval(TSecretPanel::kDefaultInterval);
  secret_panel1_->SetCycled(true);
  secret_panel1_->SetTextStyle(TSecretPanel::tsRaised);
  QStringList lines;
  for (const char* line : kStoredLines) lines.push_back(QString::fromUtf8(line));
  secret_panel1_->SetLines(lines);
  connect(secret_panel1_, &TSecretPanel::DblClick, this, [this] { SecretPanel1DblClick(); });
  rx_gif_animator1_ = new TRxGIFAnimator(secret_panel1_);
  rx_gif_animator1_->setObjectName(QStringLiteral("RxGIFAnimator1"));
  rx_gif_animator1_->setGeometry(116, 0, 468, 60);
}

void TFindForm::MakeGrid() {
  db_grid1_ = new TDBGrid(this);
  db_grid1_->setObjectName(QStringLiteral("DBGrid1"));
  db_grid1_->SetCodec(application_.Codec());
  db_grid1_->SetColumns({
      {"Numtel", QString::fromUtf8("№ тел.")},
      {"Name", QString::fromUtf8("ФИО/Организация"), 300},
      {"NameUl", QString::fromUtf8("Улица"), 203},
      {"dom", QString::fromUtf8("Дом"), 37},
      {"korp", QString::fromUtf8("Корп.")},
  });
  // Qt holds back a hidden widget's resize event until it is shown, so the first layout is asked
  // for here.
  LayOut();
}

void TFindForm::MakeSearchControls() {
  radio_sort_ = new QGroupBox(QString::fromUtf8("Сортировка"), this);
  radio_sort_->setObjectName(QStringLiteral("RadioSort"));
  radio_sort_->setGeometry(kRadioSortPlace);
  for (int item = 0; item < 3; ++item) {
    auto* button = new QRadioButton(QString::fromUtf8(kSearchOrders[item].caption), radio_sort_);
    button->setGeometry(10, 22 + 26 * item, 135, 22);
    connect(button, &QRadioButton::clicked, this, [this, item] { RadioSortClick(item); });
    radio_items_[item] = button;
  }
  // setChecked does not emit clicked, so RadioSortClick does not run. The matching state is set
  // elsewhere: MakeTables picks the "Numtel" index, and PanelTel is the one panel not hidden
  // below.
  radio_items_[0]->setChecked(true);

  panel_tel_ = AddPanel(this, "PanelTel");
  AddLabel(panel_tel_, "№ телефона", 10, 28);
  edit1_ = AddEdit(panel_tel_, "Edit1", 100, 26, 64);

  panel_addr_ = AddPanel(this, "PanelAddr");
  AddLabel(panel_addr_, "Улица", 10, 12);
  combo_box1_ = new TStreetComboBox(panel_addr_);
  combo_box1_->setObjectName(QStringLiteral("ComboBox1"));
  combo_box1_->setEditable(true);
  combo_box1_->setInsertPolicy(QComboBox::NoInsert);
  combo_box1_->setGeometry(56, 9, 297, 22);
  combo_box1_->OnDropDown = [this] { ComboBox1DropDown(); };
  // QComboBox has no signal for losing the focus, so eventFilter watches for it and calls
  // ComboBox1Exit.
  combo_box1_->installEventFilter(this);
  AddLabel(panel_addr_, "Дом", 10, 44);
  edit3_ = AddEdit(panel_addr_, "Edit3", 56, 41, 52);
  AddLabel(panel_addr_, "Корп.", 124, 44);
  edit4_ = AddEdit(panel_addr_, "Edit4", 166, 41, 40);
  panel_addr_->hide();

  panel_name_ = AddPanel(this, "PanelName");
  AddLabel(panel_name_, "ФИО", 10, 28);
  edit6_ = AddEdit(panel_name_, "Edit6", 56, 26, 288);
  panel_name_->hide();

  connect(edit1_, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(edit3_, &QLineEdit::textChanged, this, [this] { Edit3Change(); });
  connect(edit4_, &QLineEdit::textChanged, this, [this] { Edit4Change(); });
  connect(edit6_, &QLineEdit::textChanged, this, [this] { Edit6Change(); });

  // The focus follows the layout: the search order, then its fields, then
  // the grid.
  setTabOrder(radio_items_[0], edit1_);
  setTabOrder(edit1_, combo_box1_);
  setTabOrder(combo_box1_, edit3_);
  setTabOrder(edit3_, edit4_);
  setTabOrder(edit4_, edit6_);
  setTabOrder(edit6_, db_grid1_);
}

void TFindForm::LayOut() {
  const int strip_height = strip_hidden_ ? 0 : kStripHeight;
  secret_panel1_->setGeometry(0, 0, width(), strip_height);
  db_grid1_->setGeometry(0, strip_height, width(),
                         kGridHeight + (strip_hidden_ ? kStripHeight : 0));
}

void TFindForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

std::array<tables::TTorvikTable*, 4> TFindForm::Tables() const {
  return {torvik_table1_, torvik_table2_, torvik_table3_, torvik_table4_};
}

// HandleException takes no argument, so it is called inside the catch block, while the exception
// is current. Nothing thrown by `work` may pass on into Qt, whose event delivery does not support
// exceptions.
template <typename Work>
void TFindForm::Report(Work work) {
  try {
    work();
  } catch (...) {
    platform::db::HandleException();
  }
}

// Meant for work inside Report, where the exception skips the seek. The combo handlers ask the
// codec directly, since there a text that cannot be encoded just matches no street.
std::string TFindForm::Encode(const QString& text) const {
  std::optional<std::string> bytes = application_.Codec().Encode(text);
  if (!bytes) {
    throw platform::EConvertError(
        "The text holds a character the directory's code page does not have");
  }
  return *bytes;
}

// --- Activation and closing ---------------------------------------------------------

void TFindForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  if (!isActiveWindow()) {
    // Qt reports the window active again only after the picker's result
    // was taken; that return from the window's own picker is no new
    // activation, which would clear the street just chosen.
    returning_from_picker_ =
        ul_view_form_ != nullptr && QApplication::activeWindow() == ul_view_form_;
    return;
  }
  // The flag serves one return and is then cleared, so the next activation from elsewhere runs
  // FormActivate again.
  if (returning_from_picker_) {
    returning_from_picker_ = false;
    return;
  }
  FormActivate();
}

// A failing step skips the rest and gives one box. The tables may still be open from the
// constructor or closed by FormClose, so all are asked to open. Starting a running timer restarts
// it, which gives the first banner its full 30 seconds. Street code and combo text are cleared
// together, so they cannot disagree.
void TFindForm::FormActivate() {
  Report([this] {
    for (tables::TTorvikTable* table : Tables()) {
      table->Open();
    }
    timer1_.start();
    selected_street_code_.clear();
    street_cache_.Clear();
    rx_gif_animator1_->SetAnimate(true);
    street_cache_.Fill(*torvik_table3_);
    combo_box1_->clear();
    banner_strip_->Start();
  });
}

void TFindForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

// The timer stops first, because a tick works on the banner table, which is about to close.
void TFindForm::FormClose() {
  timer1_.stop();
  Report([this] {
    for (tables::TTorvikTable* table : Tables()) {
      table->Close();
    }
  });
}

// --- Searching -----------------------------------------------------------------------

void TFindForm::RadioSortClick(int item) {
  Report(
      [this, item] { torvik_table1_->SetIndexFieldNames(kSearchOrders[item].index_field_names); });
  // `item` must be 0 to 2, as it indexes the lists unchecked. The panel is shown before its
  // control takes the focus, which a hidden widget cannot hold.
  QFrame* panels[] = {panel_tel_, panel_addr_, panel_name_};
  QWidget* controls[] = {edit1_, combo_box1_, edit6_};
  for (int other = 0; other < 3; ++other) panels[other]->setVisible(other == item);
  controls[item]->setFocus(Qt::OtherFocusReason);
}

void TFindForm::Edit1Change() {
  Report([this] {
    // "12" searches 120000, "0123" searches 12300: the leading zero is lost
    // in the conversion, as the directory has always searched.
    const QString key = (edit1_->text() + QStringLiteral("000000")).left(6);
    // "4567891" is cut to 456789, and an empty field gives 0. "3x" becomes "3x0000", which
    // StrToInt rejects before the seek, so the grid stays on its record.
    torvik_table1_->SeekNearest({Variant(platform::StrToInt(Encode(key)))});
  });
}

void TFindForm::Edit6Change() {
  Report([this] { torvik_table1_->SeekNearest({Variant(Encode(edit6_->text()))}); });
}

void TFindForm::Edit3Change() { AddressSearch(); }

void TFindForm::Edit4Change() { AddressSearch(); }

void TFindForm::AddressSearch() {
  Report([this] {
    // "0" and the house text: an empty field is house 0, "012" is 12.
    std::string house_text = "0";
    house_text += Encode(edit3_->text());
    const int32_t house = platform::StrToInt(house_text);
    // The values follow the index fields kodul, dom, korp. Until a street is chosen the code is
    // empty. A house such as "12a" makes StrToInt raise before the seek.
    torvik_table1_->SeekNearest(
        {Variant(selected_street_code_), Variant(house), Variant(Encode(edit4_->text()))});
  });
}

// --- The street combo ------------------------------------------------------------------

void TFindForm::ComboBox1DropDown() {
  // Clearing the items clears the text of an editable combo as well.
  const QString text = combo_box1_->currentText().toUpper();
  combo_box1_->clear();
  // A character no street name can hold matches nothing.
  if (const std::optional<std::string> bytes = application_.Codec().Encode(text.left(255))) {
    for (const TStreetEntry* street : street_cache_.Matching(*bytes)) {
      combo_box1_->addItem(application_.Codec().Decode(street->name));
    }
  }
  // Qt makes the first item added to an empty combo the current one and shows its text, so the
  // typed text, now in capitals, is put back last.
  combo_box1_->setEditText(text);
}

// An exact name sets the street code at once; otherwise the streets matching the text are offered
// in the picker. An empty text, no match, or a text that is still no exact name after the picker
// leaves the earlier code in place.
void TFindForm::ComboBox1Exit() {
  if (combo_box1_->currentText().isEmpty()) return;
  const QString text = combo_box1_->currentText().toUpper();
  combo_box1_->setEditText(text);
  const std::optional<std::string> bytes = application_.Codec().Encode(text);
  if (bytes) {
    if (const TStreetEntry* street = street_cache_.FindExact(*bytes)) {
      selected_street_code_ = street->code;
      return;
    }
  }
  combo_box1_->clear();
  combo_box1_->setEditText(text);
  int listed = 0;
  if (ul_view_form_ != nullptr) {
    ul_view_form_->ListBox1()->clear();
    if (bytes) {
      for (const TStreetEntry* street : street_cache_.Matching(*bytes)) {
        ul_view_form_->ListBox1()->addItem(application_.Codec().Decode(street->name));
        ++listed;
      }
    }
    ul_view_form_->move(x() + 200, y() + 100);
  }
  // Without a picker nothing is listed either, so past this check `ul_view_form_` is not null.
  if (listed == 0) {
    application_.MessageBox(QString::fromUtf8("Нет такой улицы. Повторите ввод"),
                            QString::fromUtf8("Ошибка"));
    return;
  }
  ul_view_form_->exec();
  // exec returns once the picker is closed; the choice arrives as the combo's text, so that is
  // read again.
  const std::optional<std::string> picked = application_.Codec().Encode(combo_box1_->currentText());
  if (!picked) return;
  if (const TStreetEntry* street = street_cache_.FindExact(*picked)) {
    selected_street_code_ = street->code;
  }
}

bool TFindForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == combo_box1_ && event->type() == QEvent::FocusOut) {
    // Leaving the combo is the focus moving to another control of the
    // window; the combo's own list or another window (the picker) taking
    // the focus for a while is no exit.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) ComboBox1Exit();
  }
  return QWidget::eventFilter(watched, event);
}

// --- The banner strip ------------------------------------------------------------------

void TFindForm::Timer1Timer() {
  Report([this] { banner_strip_->Tick(); });
}

void TFindForm::SecretPanel1DblClick() {
  // Nothing in the window sets this back, activation included, so the strip stays hidden until a
  // new window is made.
  strip_hidden_ = true;
  LayOut();
}

}  // namespace nabor
