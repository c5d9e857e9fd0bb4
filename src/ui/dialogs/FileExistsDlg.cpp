#include "FileExistsDlg.h"

#include "settings/AppSettings.h"
#include "ui/common/AppData.h"
#include "util/PathUtil.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QTimer>

#include <utility>

// ---- countdown ----

CZinniaAutoCloseDlg::CZinniaAutoCloseDlg(QWidget* parent) : QDialog(parent) {
    m_autoClose = new QCheckBox(this);
    // Kept for the next questions too: said where it is chosen.
    m_autoClose->setToolTip(QStringLiteral("Corvala remembers this choice for the next questions"));
    ShowSecondsLeft();
    m_autoClose->setChecked(AppSettings().AutoCloseOverwriteDlg != 0);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CZinniaAutoCloseDlg::Tick);
    connect(m_autoClose, &QCheckBox::toggled, this, [this](bool on) {
        // The seconds left are kept: a countdown resumes where it stopped.
        if (on)
            m_timer->start();
        else
            m_timer->stop();
    });
    // Some platform themes let Enter press the focused check box, as Space does: Enter on
    // "Auto close" would untick it, and that is kept, so that the next unattended question
    // waits for ever. A shortcut comes before the control sees the key.
    auto* enter = new QShortcut(this);
    enter->setKeys({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    enter->setAutoRepeat(false);
    connect(enter, &QShortcut::activated, this, &CZinniaAutoCloseDlg::PressEnter);
}

void CZinniaAutoCloseDlg::PressEnter() {
    // A focused push button presses itself, as everywhere; any other control leaves the
    // key to the default button.
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (focused && focused->isVisible()) {
        if (focused->isEnabled())
            focused->click();
        return;
    }
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible()) {
            if (button->isEnabled())
                button->click();
            return;
        }
    }
}

CZinniaAutoCloseDlg::~CZinniaAutoCloseDlg() {
    AppSettings().AutoCloseOverwriteDlg = m_autoClose->isChecked() ? 1 : 0;
}

void CZinniaAutoCloseDlg::ShowSecondsLeft() {
    // One form, "0:20", in every dialog that counts down; the choice is kept for good.
    const int left = std::max(0, m_secondsLeft);
    m_autoClose->setText(QStringLiteral("Auto close after %1:%2 (kept for next time)")
                             .arg(left / 60)
                             .arg(left % 60, 2, 10, QChar(u'0')));
}

void CZinniaAutoCloseDlg::StartCountdown() {
    if (m_autoClose->isChecked())
        m_timer->start();
}

void CZinniaAutoCloseDlg::Tick() {
    --m_secondsLeft;
    ShowSecondsLeft();
    if (m_secondsLeft < 1) {
        m_timer->stop();
        QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
    }
}

// ---- the question ----

CZinniaAutoCloseOverwriteDlg::CZinniaAutoCloseOverwriteDlg(const QString& folder,
                                                           const QString& title,
                                                           const QString& extension,
                                                           QWidget* parent)
    : CZinniaAutoCloseDlg(parent) {
    setWindowTitle(QStringLiteral("File already exists"));
    setWindowIcon(AppData().AppIcon);
    setFont(AppData().NormalFont);
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(
        new QLabel(QStringLiteral("The file already exists in the destination folder:")), 0, 1, 1,
        2);
    auto* path = new QLineEdit(QStringLiteral("%1/%2.%3").arg(folder, title, extension));
    path->setReadOnly(true);
    path->setMinimumWidth(420);
    grid->addWidget(path, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Please choose an action:")), 2, 1, 1, 2);
    m_choices = new QButtonGroup(this);
    const QString texts[4] = {QStringLiteral("Save with new name:"),
                              QStringLiteral("Overwrite the existing file"),
                              QStringLiteral("Cancel this conversion"),
                              QStringLiteral("Cancel this conversion and delete it from the list")};
    int row = 3;
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(texts[i]);
        m_choices->addButton(radio, i);
        grid->addWidget(radio, row, 1, 1, i == 0 ? 1 : 2);
        if (i == 0) {
            m_name = new QLineEdit;
            grid->addWidget(m_name, row, 2);
        }
        ++row;
    }
    m_choices->button(0)->setChecked(true);
    m_always = new QCheckBox(QStringLiteral("Always use this action"));
    m_always->setToolTip(QStringLiteral("Always use this action when a file exists already"));
    grid->addWidget(m_always, row++, 1, 1, 2);
    grid->addWidget(m_autoClose, row++, 1, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // "Cancel" beside "Cancel this conversion" read as leaving the question open; it skips
    // this page once (whatever "Always use this action" says), and says so.
    QPushButton* skip = buttons->button(QDialogButtonBox::Cancel);
    skip->setText(QStringLiteral("Skip This Time"));
    skip->setToolTip(QStringLiteral("Keep the existing file and do not convert this page; "
                                    "nothing is remembered for the next questions"));
    grid->addWidget(buttons, row, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_choices, &QButtonGroup::idClicked, this,
            &CZinniaAutoCloseOverwriteDlg::ApplyRadioRule);

    // The next free name; only what it adds is selected, so typing replaces just that.
    const QString proposed = GetNextFreeFileTitle(folder, title, extension, PathExists);
    m_name->setText(proposed);
    qsizetype common = 0;
    while (common < proposed.size() && common < title.size() && proposed[common] == title[common])
        ++common;
    m_name->setSelection(common, proposed.size() - common);
    ApplyRadioRule();
    // "Auto close" belongs to the base and is made first: the key a user presses by habit
    // goes to the chosen action, and Tab reaches the countdown after the choices.
    QWidget::setTabOrder(m_always, m_autoClose);
    m_choices->checkedButton()->setFocus();
    StartCountdown();
}

void CZinniaAutoCloseOverwriteDlg::ApplyRadioRule() {
    m_name->setEnabled(m_choices->checkedId() == 0);
}

QString CZinniaAutoCloseOverwriteDlg::NewTitle() const {
    // A typed name stays a name in the folder asked about.
    QString title = m_name->text().trimmed();
    MakeValidFileName(title);
    if (title == QStringLiteral(".") || title == QStringLiteral(".."))
        title.clear();
    return title;
}

int CZinniaAutoCloseOverwriteDlg::ResultCode() const {
    int choice = m_choices->checkedId();
    if (choice < 0 || choice > 3)
        choice = 0;
    return choice + 1 + (m_always->isChecked() ? 10 : 0);
}

EExistingFile CZinniaAutoCloseOverwriteDlg::AnswerOf(int code) {
    switch (code) {
    case 1:
        return EExistingFile::RenameOnce;
    case 2:
        return EExistingFile::OverwriteOnce;
    case 11:
        return EExistingFile::NewName;
    case 12:
        return EExistingFile::Replace;
    case 13:
    case 14:
        return EExistingFile::Skip;
    default:
        return EExistingFile::SkipOnce;
    }
}

void CZinniaAutoCloseOverwriteDlg::accept() {
    done(ResultCode());
}

void CZinniaAutoCloseOverwriteDlg::reject() {
    done(3);
}

// ---- the runs' side ----

struct CFileExistsPromptGui::Request {
    int Id = 0;
    QString Folder, Title, Extension;
    CAnswer Answered; // none once it is answered or withdrawn
    QPointer<CZinniaAutoCloseOverwriteDlg> Dialog;
};

CFileExistsPromptGui::CFileExistsPromptGui(QObject* parent) : QObject(parent) {}

CFileExistsPromptGui::~CFileExistsPromptGui() {
    // Nobody is answered any more: a run outlives no prompt it asks.
    for (const auto& dialog : m_dialogs) {
        if (dialog) {
            dialog->disconnect(this);
            delete dialog.data();
        }
    }
}

QList<CZinniaAutoCloseOverwriteDlg*> CFileExistsPromptGui::OpenDialogs() const {
    QList<CZinniaAutoCloseOverwriteDlg*> open;
    for (const auto& dialog : m_dialogs) {
        if (dialog && dialog->isVisible())
            open << dialog.data();
    }
    return open;
}

int CFileExistsPromptGui::Ask(const QString& folder, const QString& name, const QString& extension,
                              CAnswer answered) {
    auto request = std::make_shared<Request>();
    request->Id = ++m_lastQuestion;
    request->Folder = folder;
    request->Title = name;
    request->Extension = extension;
    request->Answered = std::move(answered);
    // One question at a time: a second one waits until the first is answered, and its
    // countdown starts only when it is shown, so none answers itself unseen.
    m_waiting.push_back(request);
    if (!m_current)
        ShowNext();
    return request->Id;
}

void CFileExistsPromptGui::Withdraw(int question) {
    std::erase_if(m_waiting, [question](const auto& request) { return request->Id == question; });
    if (m_current && m_current->Id == question) {
        m_current->Answered = {};
        if (m_current->Dialog)
            m_current->Dialog->close();
    }
}

void CFileExistsPromptGui::ShowNext() {
    if (m_current || m_waiting.empty())
        return;
    std::shared_ptr<Request> request = m_waiting.front();
    m_waiting.pop_front();
    auto* dialog =
        new CZinniaAutoCloseOverwriteDlg(request->Folder, request->Title, request->Extension);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    request->Dialog = dialog;
    m_current = request;
    m_dialogs.removeAll(nullptr);
    m_dialogs << dialog;
    connect(dialog, &QDialog::finished, this, [this, request, dialog](int code) {
        if (m_current == request) {
            m_current.reset();
            // After this dialog has gone, not inside its own end.
            QMetaObject::invokeMethod(this, &CFileExistsPromptGui::ShowNext, Qt::QueuedConnection);
        }
        if (request->Answered)
            std::exchange(request->Answered, {})(CZinniaAutoCloseOverwriteDlg::AnswerOf(code),
                                                 dialog->NewTitle());
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

int CFileExistsPromptGui::WaitingCount() const {
    return static_cast<int>(m_waiting.size());
}
