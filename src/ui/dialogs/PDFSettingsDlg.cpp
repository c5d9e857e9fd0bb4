/*
 * Lets the user edit how pages are printed to PDF, converting between the stored record and the
 * state of the controls. FromRecord turns a record into list indexes and lengths, SetValues shows
 * them, and on OK accept reads them back through ReadValues, turns them into a record with
 * ToRecord and checks that before closing. Lengths are inches outside the edits; m_shownUnits says
 * which unit the edit texts are in, and SetLength and ReadLength are the crossing points. The
 * Apply...Rule methods make the dependent controls follow their list, so code that sets a list
 * index must call the matching rule afterwards.
 */
#include "PDFSettingsDlg.h"

#include "settings/AppSettings.h"
#include "ui/common/AppData.h"
#include "ui/common/MessageBox.h"
#include "util/SystemPaper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace {

// The arrays in FromRecord, SetValues and ReadValues, and m_marginEdits with its labels, use this
// same index order. Changing it in one place only would swap margins without any error.
constexpr double kDefaultMargins[4] = {0.4, 0.39, 0.4, 0.39}; // top, bottom, left, right
constexpr double kMillimetresPerInch = 25.4;
// Chromium's paper when a side is not given: Letter.
constexpr double kLetterWidth = 8.5;
constexpr double kLetterHeight = 11.0;

// What an edit holding a length was last given, for reading it back unchanged.
constexpr char kInchesProperty[] = "corvalaInches";
// Holds the text written with those inches. ReadLength compares it with the edit's current text to
// learn whether the stored length still applies.
constexpr char kShownProperty[] = "corvalaShown";

// Ten significant digits keep the binary rounding of a double out of sight, so 8.27 is shown as
// "8.27".
QString Number(double value) {
    return QString::number(value, 'g', 10);
}

// Millimetres to a hundredth, which is finer than a printer's margins.
QString LengthText(double inches, EPdfUnits units) {
    // A4's width of 8.27 inches is 210.058 mm and is shown as 210.06. The text is therefore less
    // exact than the value, which is why SetLength stores the inches as well.
    if (units == EPdfUnits::Millimetres)
        return Number(std::round(inches * kMillimetresPerInch * 100) / 100);
    return Number(inches);
}

QString UnitName(EPdfUnits units) {
    return units == EPdfUnits::Millimetres ? QStringLiteral("mm") : QStringLiteral("inches");
}

} // namespace

// The position in this list is the Paper value: 0 is the machine's paper, 1 to 6 are the named
// sizes and 7 is "Custom". FromRecord, ToRecord, accept and ApplyPaperRule use these numbers
// directly, so an inserted or moved entry means changing them too. The 0 x 0 of "Custom" is no
// real size; its measures come from the width and height edits.
QList<CPaperSize> PaperSizes() {
    const CPaper system = SystemPaper();
    const QList<CPaperSize> sizes = {
        {QStringLiteral("Default (%1)").arg(system.Text), system.Width, system.Height},
        {QStringLiteral("A4"), 8.27, 11.69},
        {QStringLiteral("A3"), 11.69, 16.54},
        {QStringLiteral("A5"), 5.83, 8.27},
        {QStringLiteral("A6"), 4.13, 5.83},
        {QStringLiteral("B4"), 9.84, 13.9},
        {QStringLiteral("B5"), 6.93, 9.84},
        {QStringLiteral("Custom"), 0, 0}};
    return sizes;
}

// Works out which list entries describe the record. Exact comparisons of doubles are enough to
// recognise a preset, because ToRecord writes the same constants that are compared here; a value
// that differs even slightly becomes "Custom".
CPDFSettingsValues CPDFSettingsDlg::FromRecord(const PDFSettings& r) {
    CPDFSettingsValues v;
    v.NameSource = r.NameSource;
    // An empty range means all pages. Just the exact text "1" is shown as "First page only"; "1-1"
    // would appear as a custom range.
    if (r.PageRanges.isEmpty()) {
        v.Pages = 0;
    } else if (r.PageRanges == QStringLiteral("1")) {
        v.Pages = 1;
    } else {
        v.Pages = 2;
        v.PageRanges = r.PageRanges;
    }
    v.Layout = r.Orientation == 1 ? 1 : 0;
    // A side of 0 is printed as Letter's.
    const QList<CPaperSize> sizes = PaperSizes();
    // Each side is replaced on its own. A 0 x 0 record on an A4 machine becomes 8.5 x 11, matches
    // no entry from 1 to 6 and is shown as "Custom" with those measures.
    const double width = r.PageWidth == 0 ? kLetterWidth : r.PageWidth;
    const double height = r.PageHeight == 0 ? kLetterHeight : r.PageHeight;
    v.Paper = 0;
    // The custom edits get the machine's paper even while "Default" is chosen, so that switching
    // to "Custom" starts from a usable size.
    v.CustomWidth = sizes[0].Width;
    v.CustomHeight = sizes[0].Height;
    // The machine's paper is compared before the named ones: on an A4 machine an A4 record is
    // shown as "Default", not as "A4".
    if (width != sizes[0].Width || height != sizes[0].Height) {
        // "Custom" is the assumption until one of the six named sizes matches both sides. Width
        // and height are not swapped for landscape here.
        v.Paper = 7;
        for (int i = 1; i < 7; ++i) {
            if (sizes[i].Width == width && sizes[i].Height == height)
                v.Paper = i;
        }
        v.CustomWidth = width;
        v.CustomHeight = height;
    }
    if (r.ScaleFactor == 1.0) {
        v.Scale = 0;
        v.Percent = 100;
    } else {
        v.Scale = 1;
        // Rounding is needed because a factor such as 1.1 times 100 can land just beside 110, and
        // a plain cast would cut it off. A negative factor is raised to 0 first, as Percent is
        // unsigned.
        v.Percent = static_cast<unsigned>(std::lround(std::max(0.0, r.ScaleFactor) * 100));
    }
    const double margins[4] = {r.MarginTop, r.MarginBottom, r.MarginLeft, r.MarginRight};
    // The edits keep the default margins for "Default" and also for "None", so that a later change
    // to "Custom" starts from these and not from zeros.
    v.Top = kDefaultMargins[0];
    v.Bottom = kDefaultMargins[1];
    v.Left = kDefaultMargins[2];
    v.Right = kDefaultMargins[3];
    if (std::equal(margins, margins + 4, kDefaultMargins)) {
        v.Margins = 0;
    } else if (margins[0] == 0 && margins[1] == 0 && margins[2] == 0 && margins[3] == 0) {
        v.Margins = 1;
    } else {
        v.Margins = 2;
        v.Top = margins[0];
        v.Bottom = margins[1];
        v.Left = margins[2];
        v.Right = margins[3];
    }
    v.HeaderFooter = r.PrintHeaderAndFooter != 0;
    v.Backgrounds = r.PrintBackgrounds != 0;
    return v;
}

// The reverse of FromRecord. Only the choice made in each list counts: a percentage or custom size
// left over in the values has no effect while its list says otherwise.
PDFSettings CPDFSettingsDlg::ToRecord(const CPDFSettingsValues& v) {
    PDFSettings r;
    r.Orientation = 0;
    r.NameSource = v.NameSource;
    r.PageRanges = v.Pages == 0 ? QString() : v.Pages == 1 ? QStringLiteral("1") : v.PageRanges;
    r.Orientation = v.Layout == 1 ? 1 : 0;
    if (v.Paper == 0) {
        PaperToSettingsSize(SystemPaper(), r.PageWidth, r.PageHeight);
    } else if (v.Paper == 7) {
        // Letter is stored as 0 x 0, which FromRecord reads as 8.5 x 11 again. Both sides must
        // match; 8.5 x 14 is stored as typed.
        const bool letter = v.CustomWidth == kLetterWidth && v.CustomHeight == kLetterHeight;
        r.PageWidth = letter ? 0 : v.CustomWidth;
        r.PageHeight = letter ? 0 : v.CustomHeight;
    } else if (v.Paper > 0 && v.Paper < 7) {
        r.PageWidth = PaperSizes()[v.Paper].Width;
        r.PageHeight = PaperSizes()[v.Paper].Height;
    }
    // 75 percent becomes 0.75. The division is by 100.0 because an integer division would give 0.
    r.ScaleFactor = v.Scale == 0 ? 1.0 : v.Percent / 100.0;
    // With "None" nothing is assigned, and the record keeps the margins it was created with.
    if (v.Margins == 0) {
        r.MarginTop = kDefaultMargins[0];
        r.MarginBottom = kDefaultMargins[1];
        r.MarginLeft = kDefaultMargins[2];
        r.MarginRight = kDefaultMargins[3];
    } else if (v.Margins == 2) {
        r.MarginTop = v.Top;
        r.MarginBottom = v.Bottom;
        r.MarginLeft = v.Left;
        r.MarginRight = v.Right;
    }
    r.PrintHeaderAndFooter = v.HeaderFooter ? 1 : 0;
    r.PrintBackgrounds = v.Backgrounds ? 1 : 0;
    return r;
}

// Builds the controls from top to bottom, connects them and ends by loading the start values. The
// edits must exist before ApplyUnitsRule and SetValues run, as both write to them.
CPDFSettingsDlg::CPDFSettingsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("PDF Settings"));
    setWindowIcon(AppData().AppIcon);
    setFont(AppData().NormalFont);
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);
    int row = 0;
    // Uses and advances the shared row counter; the rows laid out by hand below must advance it
    // themselves. The label is returned because those for paper and margins are given their text
    // later.
    auto addRow = [&](const QString& label, QWidget* field, QWidget* extra = nullptr) {
        auto* text = new QLabel(label);
        grid->addWidget(text, row, 0);
        grid->addWidget(field, row, 1);
        if (extra)
            grid->addWidget(extra, row, 2);
        ++row;
        return text;
    };
    auto list = [](const QStringList& items) {
        auto* box = new QComboBox;
        box->addItems(items);
        return box;
    };
    m_name = list({QStringLiteral("Use web page file name as PDF file name"),
                   QStringLiteral("Use web page title as PDF file name")});
    addRow(QStringLiteral("PDF file name:"), m_name);

    m_pages =
        list({QStringLiteral("All"), QStringLiteral("First page only"), QStringLiteral("Custom")});
    addRow(QStringLiteral("Pages:"), m_pages);
    m_ranges = new QLineEdit;
    m_rangesHint = new QLabel(QStringLiteral("(e.g. 1-5, 8, 11-13)"));
    grid->addWidget(m_ranges, row, 1);
    grid->addWidget(m_rangesHint, row++, 2);

    m_layout = list({QStringLiteral("Portrait"), QStringLiteral("Landscape")});
    addRow(QStringLiteral("Layout:"), m_layout);

    m_units = list({QStringLiteral("Inches"), QStringLiteral("Millimetres")});
    m_units->setToolTip(QStringLiteral("The unit the paper size and the margins are shown and "
                                       "typed in"));
    // Set together with the list, so that the edits' unit and the selected unit agree from the
    // start. The cast to an index relies on the enumerators having the order of the list.
    m_shownUnits = AppSettings().PdfUnits == 1 ? EPdfUnits::Millimetres : EPdfUnits::Inches;
    m_units->setCurrentIndex(static_cast<int>(m_shownUnits));
    addRow(QStringLiteral("Units:"), m_units);

    m_paper = new QComboBox;
    for (const CPaperSize& size : PaperSizes())
        m_paper->addItem(size.Text);
    m_paper->setItemData(0, QStringLiteral("The paper this computer is set up for"),
                         Qt::ToolTipRole);
    // The text stays empty here, since ApplyUnitsRule writes it with the unit's name.
    m_paperLabel = addRow(QString(), m_paper);
    auto* sizeRow = new QHBoxLayout;
    m_widthLabel = new QLabel(QStringLiteral("Width:"));
    m_width = new QLineEdit;
    m_heightLabel = new QLabel(QStringLiteral("Height:"));
    m_height = new QLineEdit;
    for (QWidget* w : {static_cast<QWidget*>(m_widthLabel), static_cast<QWidget*>(m_width),
                       static_cast<QWidget*>(m_heightLabel), static_cast<QWidget*>(m_height)})
        sizeRow->addWidget(w);
    grid->addLayout(sizeRow, row++, 1, 1, 2);

    m_scale = list({QStringLiteral("Actual size"), QStringLiteral("Custom")});
    m_percent = new QLineEdit;
    // Limits typing to whole numbers and is wider than the range in the hint. An emptied edit
    // still gets past it, so ReadValues has to check the text again.
    m_percent->setValidator(new QIntValidator(0, 100000, m_percent));
    m_percentHint = new QLabel(QStringLiteral("(10 - 200)"));
    addRow(QStringLiteral("Scale (%):"), m_scale);
    grid->addWidget(m_percent, row, 1);
    grid->addWidget(m_percentHint, row++, 2);

    m_margins = list({QStringLiteral("Default"), QStringLiteral("None"), QStringLiteral("Custom")});
    m_marginsLabel = addRow(QString(), m_margins);
    auto* marginRow = new QHBoxLayout;
    const QString names[4] = {QStringLiteral("Top:"), QStringLiteral("Bottom:"),
                              QStringLiteral("Left:"), QStringLiteral("Right:")};
    for (int i = 0; i < 4; ++i) {
        m_marginLabels[i] = new QLabel(names[i]);
        m_marginEdits[i] = new QLineEdit;
        m_marginEdits[i]->setMaximumWidth(60);
        marginRow->addWidget(m_marginLabels[i]);
        marginRow->addWidget(m_marginEdits[i]);
    }
    grid->addLayout(marginRow, row++, 1, 1, 2);

    m_headerFooter = new QCheckBox(QStringLiteral("Headers and footers"));
    m_backgrounds = new QCheckBox(QStringLiteral("Background graphics"));
    auto* options = new QHBoxLayout;
    options->addWidget(m_headerFooter);
    options->addWidget(m_backgrounds);
    options->addStretch(1);
    grid->addWidget(new QLabel(QStringLiteral("Options:")), row, 0);
    grid->addLayout(options, row++, 1, 1, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    grid->setRowMinimumHeight(row++, 12);
    grid->addWidget(buttons, row, 0, 1, 3);
    // accept is virtual, so this connection reaches the dialog's own checks.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // activated is sent when the user picks an entry, not by setCurrentIndex. SetValues therefore
    // calls the rules itself.
    connect(m_pages, &QComboBox::activated, this, &CPDFSettingsDlg::ApplyPagesRule);
    connect(m_paper, &QComboBox::activated, this, &CPDFSettingsDlg::ApplyPaperRule);
    connect(m_scale, &QComboBox::activated, this, &CPDFSettingsDlg::ApplyScaleRule);
    connect(m_margins, &QComboBox::activated, this, &CPDFSettingsDlg::ApplyMarginsRule);
    connect(m_units, &QComboBox::activated, this, &CPDFSettingsDlg::ApplyUnitsRule);
    // The length edits are still empty, so nothing is converted; this call just fills in the two
    // labels that name the unit.
    ApplyUnitsRule();
    // The start values, on the machine's paper.
    PDFSettings start;
    PaperToSettingsSize(SystemPaper(), start.PageWidth, start.PageHeight);
    SetValues(FromRecord(start));
}

// The lengths are written in the unit shown at the moment; the choice of unit is left alone.
void CPDFSettingsDlg::SetValues(const CPDFSettingsValues& v) {
    m_name->setCurrentIndex(v.NameSource);
    m_pages->setCurrentIndex(v.Pages);
    m_ranges->setText(v.PageRanges);
    m_layout->setCurrentIndex(v.Layout);
    m_paper->setCurrentIndex(v.Paper);
    SetLength(m_width, v.CustomWidth);
    SetLength(m_height, v.CustomHeight);
    m_scale->setCurrentIndex(v.Scale);
    m_percent->setText(QString::number(v.Percent));
    m_margins->setCurrentIndex(v.Margins);
    const double margins[4] = {v.Top, v.Bottom, v.Left, v.Right};
    for (int i = 0; i < 4; ++i)
        SetLength(m_marginEdits[i], margins[i]);
    m_headerFooter->setChecked(v.HeaderFooter);
    m_backgrounds->setChecked(v.Backgrounds);
    // The rules look at the list indexes and so run after these are set. ApplyMarginsRule must
    // also follow the header check box: with "None" it clears the box whatever the values say.
    ApplyPagesRule();
    ApplyPaperRule();
    ApplyScaleRule();
    ApplyMarginsRule();
}

// Stops at the first edit that cannot be read, so after a false result the fields up to that one
// are already overwritten and the later ones still hold what the caller passed in.
bool CPDFSettingsDlg::ReadValues(CPDFSettingsValues& v, QString* prompt) const {
    auto fail = [&](const QString& text, QLineEdit* edit) {
        if (prompt)
            *prompt = text;
        // Moves the focus as a side effect, even when the caller passes no prompt, as Values does.
        edit->setFocus();
        edit->selectAll();
        return false;
    };
    v.NameSource = m_name->currentIndex();
    v.Pages = m_pages->currentIndex();
    v.PageRanges = m_ranges->text();
    v.Layout = m_layout->currentIndex();
    v.Paper = m_paper->currentIndex();
    if (!ReadLength(m_width, v.CustomWidth))
        return fail(QStringLiteral("Enter a number."), m_width);
    if (!ReadLength(m_height, v.CustomHeight))
        return fail(QStringLiteral("Enter a number."), m_height);
    v.Scale = m_scale->currentIndex();
    bool ok = false;
    // Empty text, a minus sign or a fraction such as 75.5 makes the conversion fail.
    v.Percent = m_percent->text().trimmed().toUInt(&ok);
    if (!ok)
        return fail(QStringLiteral("Enter a positive integer."), m_percent);
    v.Margins = m_margins->currentIndex();
    double* margins[4] = {&v.Top, &v.Bottom, &v.Left, &v.Right};
    for (int i = 0; i < 4; ++i) {
        if (!ReadLength(m_marginEdits[i], *margins[i]))
            return fail(QStringLiteral("Enter a number."), m_marginEdits[i]);
    }
    v.HeaderFooter = m_headerFooter->isChecked();
    v.Backgrounds = m_backgrounds->isChecked();
    return true;
}

// Ignores a failed read: fields not reached then have the defaults of CPDFSettingsValues. Code
// that must know about bad input should call ReadValues.
CPDFSettingsValues CPDFSettingsDlg::Values() const {
    CPDFSettingsValues v;
    ReadValues(v);
    return v;
}

// Three checks come in order: every edit must be readable, a custom page range must not be blank,
// and FindPDFSettingsProblem must find nothing in the resulting record. Any failure leaves the
// dialog open.
void CPDFSettingsDlg::accept() {
    CPDFSettingsValues values;
    QString prompt;
    if (!ReadValues(values, &prompt)) {
        ShowMessageBox(this, prompt, QMessageBox::Warning);
        return;
    }
    // Values every page's print would fail with are refused here, with the edit to change.
    auto refuse = [&](const QString& text, QWidget* field) {
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->setFocus();
            edit->selectAll();
        } else {
            field->setFocus();
        }
        ShowMessageBox(this, text, QMessageBox::Warning);
    };
    // This has to be caught on the values. In the record an empty range means all pages, so the
    // choice of "Custom" would no longer be visible there.
    if (values.Pages == 2 && values.PageRanges.trimmed().isEmpty())
        return refuse(QStringLiteral("Enter the pages to print, such as 1-5, 8, 11-13."), m_ranges);
    if (const std::optional<CPDFSettingsProblem> problem =
            FindPDFSettingsProblem(ToRecord(values), m_shownUnits)) {
        QWidget* field = m_margins;
        switch (problem->Setting) {
        case EPDFSetting::PageRanges:
            field = m_ranges;
            break;
        case EPDFSetting::PaperSize:
            // The width edit is hidden unless the paper is "Custom", so for the other papers the
            // list itself gets the focus.
            field = m_paper->currentIndex() == 7 ? static_cast<QWidget*>(m_width) : m_paper;
            break;
        case EPDFSetting::Scale:
            field = m_percent;
            break;
        case EPDFSetting::Margins:
            // Without custom margins there is no margin edit to correct. A custom paper is then
            // the size to change, and failing that the margins list.
            field = values.Margins == 2 ? static_cast<QWidget*>(m_marginEdits[0])
                    : values.Paper == 7 ? static_cast<QWidget*>(m_width)
                                        : m_margins;
            break;
        }
        // The reason is made into a sentence: first letter raised, full stop added. It must not be
        // empty, as its first character is accessed.
        QString text = problem->Reason;
        text[0] = text[0].toUpper();
        return refuse(text + u'.', field);
    }
    // Reached only when all checks have passed, so Cancel or a refused OK does not change the
    // remembered unit.
    AppSettings().PdfUnits = static_cast<int>(Units());
    QDialog::accept();
}

void CPDFSettingsDlg::ApplyPagesRule() {
    const bool custom = m_pages->currentIndex() == 2;
    m_ranges->setVisible(custom);
    m_rangesHint->setVisible(custom);
    // The rules also run while the dialog is being built or filled. The visibility test keeps them
    // from moving the focus then, leaving that to a choice made by the user.
    if (custom && isVisible())
        m_ranges->setFocus();
}

void CPDFSettingsDlg::ApplyPaperRule() {
    const bool custom = m_paper->currentIndex() == 7;
    for (QWidget* w : {static_cast<QWidget*>(m_widthLabel), static_cast<QWidget*>(m_width),
                       static_cast<QWidget*>(m_heightLabel), static_cast<QWidget*>(m_height)})
        w->setVisible(custom);
    if (custom && isVisible())
        m_width->setFocus();
}

void CPDFSettingsDlg::ApplyScaleRule() {
    const bool custom = m_scale->currentIndex() == 1;
    m_percent->setVisible(custom);
    m_percentHint->setVisible(custom);
    if (custom && isVisible())
        m_percent->setFocus();
}

void CPDFSettingsDlg::ApplyMarginsRule() {
    const int choice = m_margins->currentIndex();
    for (int i = 0; i < 4; ++i) {
        m_marginEdits[i]->setVisible(choice == 2);
        m_marginLabels[i]->setVisible(choice == 2);
    }
    // They are printed in the top and bottom margins: without margins there is no room.
    m_headerFooter->setToolTip(
        choice == 1 ? QStringLiteral("Headers and footers are printed in the top and bottom "
                                     "margins: choose \"Default\" or \"Custom\" margins to "
                                     "print them")
                    : QStringLiteral("Print the date, the page's title, its address and the page "
                                     "numbers in the top and bottom margins"));
    if (choice == 1) {
        m_headerFooter->setChecked(false);
        m_headerFooter->setEnabled(false);
    } else if (choice == 0) {
        m_headerFooter->setChecked(true);
        m_headerFooter->setEnabled(true);
    } else {
        // "Custom" only enables the box. Coming from "None" it stays unchecked until the user
        // ticks it.
        m_headerFooter->setEnabled(true);
        if (isVisible())
            m_marginEdits[0]->setFocus();
    }
}

// The unit selected in the list. Right after the user changes it, it differs from m_shownUnits
// until ApplyUnitsRule has converted the edits.
EPdfUnits CPDFSettingsDlg::Units() const {
    return m_units->currentIndex() == 1 ? EPdfUnits::Millimetres : EPdfUnits::Inches;
}

void CPDFSettingsDlg::SetLength(QLineEdit* edit, double inches) const {
    const QString text = LengthText(inches, m_shownUnits);
    edit->setText(text);
    // Text and both properties must be written together. With setText alone, ReadLength would
    // treat the new text as typed by the user and convert it from the rounded figure.
    edit->setProperty(kInchesProperty, inches);
    edit->setProperty(kShownProperty, text);
}

bool CPDFSettingsDlg::ReadLength(const QLineEdit* edit, double& inches) const {
    const QVariant given = edit->property(kInchesProperty);
    // Unchanged text returns the stored inches: 210.06 mm gives exactly 8.27, where a conversion
    // would give about 8.27008 and A4 would no longer be recognised. Before the first SetLength
    // there is no stored value and the text is parsed.
    if (given.isValid() && edit->text() == edit->property(kShownProperty).toString()) {
        inches = given.toDouble();
        return true;
    }
    bool ok = false;
    const double value = edit->text().trimmed().toDouble(&ok);
    if (!ok)
        return false;
    inches = m_shownUnits == EPdfUnits::Millimetres ? value / kMillimetresPerInch : value;
    return true;
}

// Converts in two passes around the change of m_shownUnits, because ReadLength and SetLength both
// depend on it. With 210 typed as millimetres, the first pass yields about 8.2677 inches and the
// second shows that in the new unit.
void CPDFSettingsDlg::ApplyUnitsRule() {
    const EPdfUnits units = Units();
    // Each length is shown anew in the new unit; a text that is no number stays as typed.
    QLineEdit* const edits[] = {m_width,          m_height,         m_marginEdits[0],
                                m_marginEdits[1], m_marginEdits[2], m_marginEdits[3]};
    double inches[6] = {};
    bool read[6] = {};
    for (int i = 0; i < 6; ++i)
        read[i] = ReadLength(edits[i], inches[i]);
    // Must stay between the loops: any earlier and the old texts would be read in the new unit,
    // any later and they would be written again in the old one.
    m_shownUnits = units;
    for (int i = 0; i < 6; ++i) {
        if (read[i])
            SetLength(edits[i], inches[i]);
    }
    m_paperLabel->setText(QStringLiteral("Paper size (%1):").arg(UnitName(units)));
    m_marginsLabel->setText(QStringLiteral("Margins (%1):").arg(UnitName(units)));
}

void CPDFSettingsDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (!m_okButton)
        return;
    // The button sits inside the button box, so its position has to be mapped to the dialog's
    // coordinates.
    const QRect ok(m_okButton->mapTo(this, QPoint(0, 0)), m_okButton->size());
    // The line is drawn as far above the button as the button is from the dialog's lower edge. In
    // a dialog 300 high with the button from 260 to 287, the gap is 299 - 287 = 12 and the line is
    // at 248.
    const int gap = height() - 1 - ok.bottom();
    QPainter painter(this);
    painter.setPen(QColor(192, 192, 192));
    const int y = ok.top() - gap;
    painter.drawLine(0, y, width() - 1, y);
}
