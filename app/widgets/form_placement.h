// TFormPlacement: keeps a window's place and state between runs.
//
// The placement lives in an ini file ("telkat.ini" for the directory) in the
// program's folder of the user's configuration directory, one section per
// window named after the window's object name. The window's place is
// restored when it is first shown and saved when it closes. A missing or
// damaged entry, or a place off every screen, leaves the window where its
// design put it.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace nabor {

class TFormPlacement : public QObject {
 public:
  // Watches `form`, which must outlive the placement.
  TFormPlacement(QWidget& form, QString ini_file_name);

  const QString& IniFileName() const { return ini_file_name_; }
  // The file in the program's folder of the user's configuration directory.
  QString IniFilePath() const;
  // The window's object name unless set.
  QString IniSection() const;
  void SetIniSection(const QString& section) { ini_section_ = section; }

  void SaveFormPlacement();
  void RestoreFormPlacement();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& form_;
  QString ini_file_name_;
  QString ini_section_;
  bool restored_ = false;
};

}  // namespace nabor
