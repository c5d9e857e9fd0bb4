#pragma once

#include "conversion/PDFSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// What the PDF settings dialog shows: the index of each list and the text of each edit.
struct CPDFSettingsValues {
    int NameSource = 0;
    int Pages = 0; // 0 all, 1 first page only, 2 custom
    QString PageRanges;
    int Layout = 1; // 0 portrait, 1 landscape
    int Paper = 0;  // index in PaperSizes(); 7 custom
    double CustomWidth = 8.5;
    double CustomHeight = 11.0;
    int Scale = 0; // 0 actual size, 1 custom
    unsigned Percent = 100;
    int Margins = 1; // 0 default, 1 none, 2 custom
    double Top = 0.4, Bottom = 0.39, Left = 0.4, Right = 0.39;
    bool HeaderFooter = false;
    bool Backgrounds = true;
};

struct CPaperSize {
    QString Text;
    double Width;
    double Height;
};
// "Default (Letter)", A4, A3, A5, A6, B4, B5 and "Custom", in inches.
const QList<CPaperSize>& PaperSizes();

// "PDF Settings": how every page is printed and how its PDF is named.
class CPDFSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPDFSettingsDlg(QWidget* parent = nullptr);

    static CPDFSettingsValues FromRecord(const PDFSettings& record);
    // The record for confirmed values: the start values, portrait, then the dialog's.
    static PDFSettings ToRecord(const CPDFSettingsValues& values);

    void SetValues(const CPDFSettingsValues& values);
    // The controls' values; false with the framework's prompt when an edit holds no number.
    bool ReadValues(CPDFSettingsValues& values, QString* prompt = nullptr) const;
    CPDFSettingsValues Values() const;

    QComboBox* NameBox() const { return m_name; }
    QComboBox* PagesBox() const { return m_pages; }
    QComboBox* LayoutBox() const { return m_layout; }
    QComboBox* PaperBox() const { return m_paper; }
    QComboBox* ScaleBox() const { return m_scale; }
    QComboBox* MarginsBox() const { return m_margins; }
    QLineEdit* RangesEdit() const { return m_ranges; }
    QLineEdit* WidthEdit() const { return m_width; }
    QLineEdit* PercentEdit() const { return m_percent; }
    QLineEdit* MarginEdit(int i) const { return m_marginEdits[i]; }
    QCheckBox* HeaderFooterCheck() const { return m_headerFooter; }
    QCheckBox* BackgroundsCheck() const { return m_backgrounds; }

    void accept() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyPagesRule();
    void ApplyPaperRule();
    void ApplyScaleRule();
    void ApplyMarginsRule();

    QComboBox *m_name, *m_pages, *m_layout, *m_paper, *m_scale, *m_margins;
    QLineEdit *m_ranges, *m_width, *m_height, *m_percent;
    QLineEdit* m_marginEdits[4];
    QLabel *m_rangesHint, *m_widthLabel, *m_heightLabel, *m_percentHint;
    QLabel* m_marginLabels[4];
    QCheckBox *m_headerFooter, *m_backgrounds;
    QWidget* m_okButton = nullptr;
};
