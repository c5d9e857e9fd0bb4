#pragma once

#include <QDialog>

// "About Corvala": the product, its version and the maker's addresses.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
