#pragma once

#include "conversion/PDFSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// What the PDF settings dialog shows: the index of each list and the text of each edit.
// Sizes and margins in the values are inches, whatever unit the dialog shows them in.
struct CPDFSettingsValues {
    int NameSource = 0;
    int Pages = 0; // 0 all, 1 first page only, 2 custom
    QString PageRanges;
    int Layout = 1; // 0 portrait, 1 landscape
    int Paper = 0;  // index in PaperSizes(); 0 the machine's paper, 7 custom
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
// "Default" with the machine's paper ("Default (A4)", SystemPaper), A4, A3, A5, A6, B4, B5 and
// "Custom", in inches.
QList<CPaperSize> PaperSizes();

// "PDF Settings": how every page is printed and how its PDF is named.
class CPDFSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPDFSettingsDlg(QWidget* parent = nullptr);

    // The record's paper is "Default" when it is the machine's.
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
    // Inches or millimetres: the sizes and margins are shown and typed in it; kept in the
    // application's settings ("PdfUnits") when the dialog is confirmed.
    QComboBox* UnitsBox() const { return m_units; }
    EPdfUnits Units() const;
    QLineEdit* RangesEdit() const { return m_ranges; }
    QLineEdit* WidthEdit() const { return m_width; }
    QLineEdit* HeightEdit() const { return m_height; }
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
    void ApplyUnitsRule();
    // A length in inches into an edit, shown in the dialog's unit; read back as it was
    // unless the text was changed, so that showing it in millimetres loses nothing.
    void SetLength(QLineEdit* edit, double inches) const;
    bool ReadLength(const QLineEdit* edit, double& inches) const;

    QComboBox *m_name, *m_pages, *m_layout, *m_paper, *m_scale, *m_margins, *m_units;
    QLabel *m_paperLabel, *m_marginsLabel;
    EPdfUnits m_shownUnits = EPdfUnits::Inches; // the unit the edits' texts are in
    QLineEdit *m_ranges, *m_width, *m_height, *m_percent;
    QLineEdit* m_marginEdits[4];
    QLabel *m_rangesHint, *m_widthLabel, *m_heightLabel, *m_percentHint;
    QLabel* m_marginLabels[4];
    QCheckBox *m_headerFooter, *m_backgrounds;
    QWidget* m_okButton = nullptr;
};
