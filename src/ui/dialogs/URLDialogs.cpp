/*
 * Lets the user enter web addresses, in a multi-line box or in a combo box with recent entries, on
 * a shared base that handles stacking and dragging. Text given to a constructor fills the box;
 * without it the clipboard is used if it looks like an address. The caller reads the result back
 * from the dialog afterwards. The base creates the stacking check box but no layout, so each
 * dialog places it in its own.
 */
#include "URLDialogs.h"

#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "ui/common/AppData.h"
#include "ui/desktop/Clipboard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWindow>

QStringList SplitURLs(const QString& text) {
    if (text.isEmpty())
        return {};
    // One separator serves the whole text. With "a\r\nb" the split at the line feed gives "a\r"
    // and "b", and trimming then removes the carriage return.
    const QChar separator = text.contains(u'\n') ? u'\n' : u'\r';
    QStringList urls;
    for (const QString& piece : text.split(separator)) {
        const QString url = piece.trimmed();
        if (!url.isEmpty())
            urls << url;
    }
    return urls;
}

bool LooksLikeURL(const QString& text) {
    // At least two characters must stand before the colon, so a drive path such as "C:\dir" is not
    // taken for an address, while "file:x" is. The anchor also rejects text with leading spaces.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:\\S"));
    return scheme.match(text).hasMatch();
}

QString ClipboardURL() {
    QString text;
    if (!GetClipboardText(text, true) || !LooksLikeURL(text))
        return QString();
    return text;
}

// ---- base ----

CTaskDlgMinTemplate::CTaskDlgMinTemplate(QWidget* parent)
    : QDialog(parent), m_alwaysOnTop(AppSettings().AlwaysOnTopURLDlg != 0) {
    setWindowIcon(AppData().AppIcon);
    setFont(AppData().NormalFont);
    // The window manager offers no system-menu entry to add, so the switch is a check box.
    m_topCheck = new QCheckBox(QStringLiteral("Always On Top"), this);
    // Set before the signal is connected, so filling the box does not run SetAlwaysOnTop in the
    // constructor.
    m_topCheck->setChecked(m_alwaysOnTop);
    connect(m_topCheck, &QCheckBox::toggled, this, &CTaskDlgMinTemplate::SetAlwaysOnTop);
    setWindowFlag(Qt::WindowStaysOnTopHint, m_alwaysOnTop);
}

CTaskDlgMinTemplate::~CTaskDlgMinTemplate() {
    AppSettings().AlwaysOnTopURLDlg = m_alwaysOnTop ? 1 : 0;
}

void CTaskDlgMinTemplate::SetAlwaysOnTop(bool on) {
    m_alwaysOnTop = on;
    // When code calls this with a new value, the box emits toggled and this method runs once more
    // inside itself; there the box already agrees, so it goes no deeper.
    m_topCheck->setChecked(on);
    // Read before the flag changes: afterwards the dialog counts as hidden, and one that was not
    // yet shown must not pop up.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        show(); // changing a window flag hides the window
}

void CTaskDlgMinTemplate::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

void CTaskDlgMinTemplate::mousePressEvent(QMouseEvent* event) {
    // There is no window handle until the native window exists. Presses that a child widget
    // accepts, as in the edit box, do not arrive here.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QDialog::mousePressEvent(event);
}

// ---- many URLs ----

CURLDlg_MT::CURLDlg_MT(QWidget* parent, const QString& text) : CTaskDlgMinTemplate(parent) {
    setWindowTitle(QStringLiteral("Add Web Page URLs"));
    resize(720, 390);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Web page URLs (please enter one URL per line):")));
    m_edit = new QPlainTextEdit;
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setPlainText(text.isEmpty() ? ClipboardURL() : text);
    layout->addWidget(m_edit, 1);
    auto* row = new QHBoxLayout;
    auto* paste = new QPushButton(QStringLiteral("Paste URLs"));
    auto* empty = new QPushButton(QStringLiteral("Empty"));
    row->addWidget(paste);
    row->addWidget(empty);
    row->addWidget(m_topCheck);
    row->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    row->addWidget(buttons);
    layout->addLayout(row);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(paste, &QPushButton::clicked, m_edit, &QPlainTextEdit::paste);
    connect(empty, &QPushButton::clicked, m_edit, &QPlainTextEdit::clear);
}

QStringList CURLDlg_MT::GetURLs() const {
    return SplitURLs(m_edit->toPlainText());
}

// ---- one URL ----

CURLDlg_ST::CURLDlg_ST(QWidget* parent, const QString& text) : CTaskDlgMinTemplate(parent) {
    setWindowTitle(QStringLiteral("Add Web Site"));
    resize(540, 120);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Web site URL:")));
    m_box = new CRecentComboBox;
    m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(m_box, 1);
    auto* paste = new QPushButton(QStringLiteral("Paste URL"));
    row->addWidget(paste);
    layout->addLayout(row);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_topCheck);
    bottom->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    FillRecent();
    // Typed text is completed from the addresses used before.
    auto* completer = new QCompleter(UserData().RecentSiteURLs.Entries, m_box);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    m_box->setCompleter(completer);
    // Set after the list is filled, so that this text, not a recent entry, is what the dialog
    // opens with.
    m_box->setEditText(text.isEmpty() ? ClipboardURL() : text);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(paste, &QPushButton::clicked, this, [this] {
        // Emptied first so the pasted address replaces the old one instead of being inserted into
        // it; the cursor then goes to the end with nothing selected.
        m_box->setEditText(QString());
        m_box->lineEdit()->paste();
        m_box->lineEdit()->end(false);
    });
    // The stored list is cleared at once, and Cancel does not bring it back.
    connect(m_box, &CRecentComboBox::clearRequested, this,
            [] { UserData().RecentSiteURLs.Clear(); });
}

void CURLDlg_ST::FillRecent() {
    m_box->SetEntries(UserData().RecentSiteURLs.Entries);
}

QString CURLDlg_ST::URL() const {
    return m_box->Text();
}
