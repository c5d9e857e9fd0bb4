#include "URLDialogs.h"

#include "net/UrlUtil.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "ui/common/AppData.h"
#include "ui/common/MessageBox.h"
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
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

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

QString ClipboardURL() {
    QString text;
    if (!GetClipboardText(text, true))
        return QString();
    // Several lines, or words around an address, are no address: only a first line that is
    // one by itself starts the box, as the list's paste would take it.
    const QStringList lines = SplitURLs(text);
    if (lines.isEmpty() || !IsWebAddressText(lines.first()))
        return QString();
    return lines.first();
}

QString ClipboardURLs() {
    QString text;
    if (!GetClipboardText(text, true))
        return QString();
    const QStringList lines = SplitURLs(text);
    if (!lines.isEmpty() && std::all_of(lines.begin(), lines.end(), IsWebAddressText))
        return lines.join(u'\n');
    return ClipboardURL();
}

QString NotWebAddressMessage(const QStringList& refused) {
    QStringList shown;
    for (const QString& line : refused.mid(0, 5))
        shown << u'"' + (line.size() > 80 ? line.left(79) + QChar(0x2026) : line) + u'"';
    QString message = QStringLiteral("Not added, as it is not a web address: %1")
                          .arg(shown.join(QStringLiteral(", ")));
    if (refused.size() > shown.size())
        message += QStringLiteral(" and %1 more").arg(refused.size() - shown.size());
    return message + u'.';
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
    m_edit->setPlainText(text.isEmpty() ? ClipboardURLs() : text);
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
    // The base made "Always On Top" first: typing goes into the box, and Tab reaches the
    // check box after the buttons beside it.
    QWidget::setTabOrder(empty, m_topCheck);
    m_edit->setFocus();
}

QStringList CURLDlg_MT::GetURLs() const {
    return SplitURLs(m_edit->toPlainText());
}

void CURLDlg_MT::accept() {
    // A line that is no address would only fail after Start, as the list's paste says.
    QStringList refused;
    for (const QString& url : GetURLs()) {
        if (!IsWebAddressText(url))
            refused << url;
    }
    if (!refused.isEmpty()) {
        ShowMessageBox(this, NotWebAddressMessage(refused), QMessageBox::Warning);
        return;
    }
    QDialog::accept();
}

// ---- one URL ----

// The recent site addresses that are web addresses: a text kept from before that is none
// (an address with words pasted after it) would come back otherwise, even completed onto
// a clean address being typed. The stored list stays as it is.
static QStringList RecentSites() {
    QStringList sites;
    for (const QString& entry : UserData().RecentSiteURLs.Entries) {
        if (entry.isEmpty())
            break;
        if (IsWebAddressText(entry))
            sites << entry;
    }
    return sites;
}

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
    auto* completer = new QCompleter(RecentSites(), m_box);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    m_box->setCompleter(completer);
    m_box->setEditText(text.isEmpty() ? ClipboardURL() : text);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(paste, &QPushButton::clicked, this, [this] {
        m_box->setEditText(QString());
        m_box->lineEdit()->paste();
        m_box->lineEdit()->end(false);
    });
    connect(m_box, &CRecentComboBox::clearRequested, this,
            [] { UserData().RecentSiteURLs.Clear(); });
    QWidget::setTabOrder(paste, m_topCheck);
    m_box->setFocus();
}

void CURLDlg_ST::FillRecent() {
    m_box->SetEntries(RecentSites());
}

QString CURLDlg_ST::URL() const {
    return m_box->Text();
}

void CURLDlg_ST::accept() {
    const QString url = URL();
    if (!url.isEmpty() && !IsWebAddressText(url)) {
        ShowMessageBox(this, NotWebAddressMessage({url}), QMessageBox::Warning);
        m_box->lineEdit()->selectAll();
        m_box->setFocus();
        return;
    }
    QDialog::accept();
}
