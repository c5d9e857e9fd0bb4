#pragma once

#include "conversion/OutputNaming.h"
#include "record/TaskRecord.h"

#include <QDialog>
#include <QPointer>

#include <deque>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QTimer;

// A dialog that can close itself: while "Auto close" is ticked it counts down one second
// at a time and then confirms its current choice. The flag is kept in the settings.
// Enter presses the default button from every control but a focused push button, which
// presses itself, whatever the platform theme makes Enter do to check boxes.
class CZinniaAutoCloseDlg : public QDialog {
    Q_OBJECT
public:
    explicit CZinniaAutoCloseDlg(QWidget* parent = nullptr);
    ~CZinniaAutoCloseDlg() override;
    int SecondsLeft() const { return m_secondsLeft; }
    QCheckBox* AutoCloseCheck() const { return m_autoClose; }
    // One tick of the countdown (the timer calls it every second).
    void Tick();

protected:
    void StartCountdown();
    QCheckBox* m_autoClose;

private:
    int m_secondsLeft = 20;
    void ShowSecondsLeft();
    void PressEnter();
    QTimer* m_timer;
};

// "File already exists": save under a new name, overwrite, or skip, once or always.
// Its result codes (QDialog's): 1-4 for the four choices, 11-14 with "Always use this
// action", 3 when closed; AnswerOf says what each answers.
class CZinniaAutoCloseOverwriteDlg : public CZinniaAutoCloseDlg {
    Q_OBJECT
public:
    CZinniaAutoCloseOverwriteDlg(const QString& folder, const QString& title,
                                 const QString& extension, QWidget* parent = nullptr);
    // The new file title the user chose, made a valid name within the folder; empty when
    // nothing usable was typed.
    QString NewTitle() const;
    QLineEdit* NameEdit() const { return m_name; }
    QButtonGroup* Choices() const { return m_choices; }
    QCheckBox* AlwaysCheck() const { return m_always; }
    // The dialog's result code for the current choice.
    int ResultCode() const;
    // What a result code answers ("delete it from the list" skips, as "cancel" does).
    static EExistingFile AnswerOf(int code);

    void accept() override;
    void reject() override;

private:
    void ApplyRadioRule();
    QLineEdit* m_name;
    QButtonGroup* m_choices;
    QCheckBox* m_always;
};

// Asks the user about existing files for the runs, on the main thread: one dialog at a time,
// the others waiting their turn; a question withdrawn (its run stopped) closes unanswered.
// "Delete it from the list" skips the task as "Cancel this conversion" does.
class CFileExistsPromptGui : public QObject, public IFileExistsPrompt {
    Q_OBJECT
public:
    explicit CFileExistsPromptGui(QObject* parent = nullptr);
    ~CFileExistsPromptGui() override;
    int Ask(const QString& folder, const QString& name, const QString& extension,
            CAnswer answered) override;
    void Withdraw(int question) override;
    // The dialogs now open.
    QList<CZinniaAutoCloseOverwriteDlg*> OpenDialogs() const;
    // Questions waiting for the one shown to be answered.
    int WaitingCount() const;

private:
    struct Request;
    void Show(const std::shared_ptr<Request>& request);
    void ShowNext();
    QList<QPointer<CZinniaAutoCloseOverwriteDlg>> m_dialogs;
    std::deque<std::shared_ptr<Request>> m_waiting;
    std::shared_ptr<Request> m_current; // the one shown
    int m_lastQuestion = 0;
};
