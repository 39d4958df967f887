// TablUnit: the search window of the directory.
//
// TFindForm shows the subscribers of "base2.DAT" in a grid and moves to the
// nearest subscriber in one of three orders (number, address, name) with
// every change of the entry fields. A banner strip runs at the top; the
// street of the address search is chosen through the street cache and the
// picker. The window reads its four tables from the current directory and
// opens them while it is made: a table that cannot be opened makes the
// constructor raise.
#pragma once

#include <QComboBox>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/banner_strip.h"
#include "app/street_cache.h"
#include "platform/db/component.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace platform::db {
class TDataSource;
}
namespace tables {
class TTorvikTable;
}

namespace nabor {

class TDBGrid;
class TFormPlacement;
class TRxGIFAnimator;
class TSecretPanel;
class TUlViewForm;

// The street combo: it tells the window before it opens its list.
class TStreetComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;

  void showPopup() override;
};

class TFindForm : public QWidget {
 public:
  static constexpr int kBannerTimerInterval = 30000;
  static constexpr int kFontHeight = 14;

  // Boxes and errors go through `application`, which must outlive the
  // window.
  explicit TFindForm(TApplication& application, QWidget* parent = nullptr);
  ~TFindForm() override;

  // The street picker, made after the window; none until it is set.
  void SetUlViewForm(TUlViewForm* picker) { ul_view_form_ = picker; }

  // --- Components --------------------------------------------------------------
  tables::TTorvikTable* TorvikTable1() const { return torvik_table1_; }
  tables::TTorvikTable* TorvikTable2() const { return torvik_table2_; }
  tables::TTorvikTable* TorvikTable3() const { return torvik_table3_; }
  tables::TTorvikTable* TorvikTable4() const { return torvik_table4_; }
  platform::db::TDataSource* DataSource1() const { return data_source1_; }
  TSecretPanel* SecretPanel1() const { return secret_panel1_; }
  TRxGIFAnimator* RxGIFAnimator1() const { return rx_gif_animator1_; }
  TDBGrid* DBGrid1() const { return db_grid1_; }
  QGroupBox* RadioSort() const { return radio_sort_; }
  QRadioButton* RadioSortItem(int index) const { return radio_items_[index]; }
  QFrame* PanelTel() const { return panel_tel_; }
  QFrame* PanelAddr() const { return panel_addr_; }
  QFrame* PanelName() const { return panel_name_; }
  QLineEdit* Edit1() const { return edit1_; }
  QLineEdit* Edit3() const { return edit3_; }
  QLineEdit* Edit4() const { return edit4_; }
  QLineEdit* Edit6() const { return edit6_; }
  TStreetComboBox* ComboBox1() const { return combo_box1_; }
  QTimer* Timer1() { return &timer1_; }
  TFormPlacement* FormPlacement1() const { return form_placement1_; }

  // --- Shared state ---------------------------------------------------------------
  const std::string& SelectedStreetCode() const { return selected_street_code_; }
  const TStreetCache& StreetCache() const { return street_cache_; }

  // --- Handlers ------------------------------------------------------------------
  void FormActivate();
  void FormClose();
  void RadioSortClick(int item);
  void Edit1Change();
  void Edit6Change();
  void Edit3Change();
  void Edit4Change();
  void ComboBox1DropDown();
  void ComboBox1Exit();
  void Timer1Timer();
  void SecretPanel1DblClick();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MakeTables();
  void MakeBannerStrip();
  void MakeGrid();
  void MakeSearchControls();
  // The four tables in the order they open and close.
  std::array<tables::TTorvikTable*, 4> Tables() const;
  // Lays the strip and the grid over the window's width.
  void LayOut();
  // The code-page bytes of a typed text; raises when the text holds a
  // character the code page lacks, so that no wrong byte reaches a search.
  std::string Encode(const QString& text) const;
  // The address search: street code, house number, korpus.
  void AddressSearch();
  // Runs a handler's work; a failure goes to the standard error box.
  template <typename Work>
  void Report(Work work);

  TApplication& application_;
  // Owns the tables, their data sources and their fields.
  platform::db::TComponent components_;
  tables::TTorvikTable* torvik_table1_ = nullptr;
  tables::TTorvikTable* torvik_table2_ = nullptr;
  tables::TTorvikTable* torvik_table3_ = nullptr;
  tables::TTorvikTable* torvik_table4_ = nullptr;
  platform::db::TDataSource* data_source1_ = nullptr;
  platform::db::TDataSource* data_source2_ = nullptr;

  TSecretPanel* secret_panel1_ = nullptr;
  TRxGIFAnimator* rx_gif_animator1_ = nullptr;
  TDBGrid* db_grid1_ = nullptr;
  QGroupBox* radio_sort_ = nullptr;
  QRadioButton* radio_items_[3] = {};
  QFrame* panel_tel_ = nullptr;
  QFrame* panel_addr_ = nullptr;
  QFrame* panel_name_ = nullptr;
  QLineEdit* edit1_ = nullptr;
  QLineEdit* edit3_ = nullptr;
  QLineEdit* edit4_ = nullptr;
  QLineEdit* edit6_ = nullptr;
  TStreetComboBox* combo_box1_ = nullptr;
  QTimer timer1_;
  TFormPlacement* form_placement1_ = nullptr;
  TUlViewForm* ul_view_form_ = nullptr;

  std::string selected_street_code_;
  TStreetCache street_cache_;
  std::unique_ptr<TBannerStrip> banner_strip_;
  bool strip_hidden_ = false;
  bool returning_from_picker_ = false;
};

}  // namespace nabor
