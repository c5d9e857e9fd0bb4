// The file-exists question with its countdown, the PDF settings dialog, the URL entry
// dialogs and the options bars (offscreen).
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "record/TaskRecord.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "ui/bars/OptionsBar.h"
#include "ui/common/AppData.h"
#include "ui/common/MessageBox.h"
#include "ui/dialogs/FileExistsDlg.h"
#include "ui/dialogs/PDFSettingsDlg.h"
#include "ui/dialogs/URLDialogs.h"
#include "util/Product.h"

#include <gtest/gtest.h>

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {

// ---- file exists ----

TEST(FileExistsDialog, CodesForEveryChoice) {
    const QString folder = MakeTestFolder(QStringLiteral("exists"));
    using E = EExistingFile;
    // The table pairs each button id and "always" tick with the code the dialog closes with. The
    // code is the id plus 1, and 10 more with the tick: id 2 gives 3 unticked and 13 ticked. Ids 2
    // and 3 keep separate codes (3 and 4, 13 and 14) although AnswerOf() maps both to the same
    // answer, so the distinction is visible only in the code.
    struct Case {
        int Choice;
        bool Always;
        int Code;
        E Answer; // "cancel and delete from the list" skips as "cancel" does
    };
    const Case cases[] = {{0, false, 1, E::RenameOnce}, {1, false, 2, E::OverwriteOnce},
                          {2, false, 3, E::SkipOnce},   {3, false, 4, E::SkipOnce},
                          {0, true, 11, E::NewName},    {1, true, 12, E::Replace},
                          {2, true, 13, E::Skip},       {3, true, 14, E::Skip}};
    for (const Case& c : cases) {
        // Each case gets a fresh dialog, since accept() closes it and a choice or tick left from
        // the case before would otherwise leak into the next one.
        CZinniaAutoCloseOverwriteDlg dialog(folder, QStringLiteral("page"), QStringLiteral("pdf"));
        dialog.Choices()->button(c.Choice)->click();
        dialog.AlwaysCheck()->setChecked(c.Always);
        dialog.accept();
        EXPECT_EQ(dialog.result(), c.Code) << c.Choice << " " << c.Always;
        EXPECT_EQ(CZinniaAutoCloseOverwriteDlg::AnswerOf(dialog.result()), c.Answer);
    }
    CZinniaAutoCloseOverwriteDlg closed(folder, QStringLiteral("page"), QStringLiteral("pdf"));
    // The tick is set before the close on purpose: it shows that reject() ignores it. Through
    // accept() the same tick would turn a skip into code 13, which AnswerOf() maps to the lasting
    // Skip.
    closed.AlwaysCheck()->setChecked(true);
    closed.reject(); // the close box or Esc: skip this task once, never "always"
    EXPECT_EQ(CZinniaAutoCloseOverwriteDlg::AnswerOf(closed.result()), EExistingFile::SkipOnce);
}

TEST(FileExistsDialog, ProposesAFreeNameAndSelectsOnlyTheSuffix) {
    const QString folder = MakeTestFolder(QStringLiteral("names"));
    // Both the plain name and the first numbered one are taken, so the search has to pass "page"
    // and "page (1)" and stop at "page (2)". With only the first file it would not be shown to
    // count on.
    WriteBytes(folder + QStringLiteral("/page.pdf"), "x");
    WriteBytes(folder + QStringLiteral("/page (1).pdf"), "x");
    CZinniaAutoCloseOverwriteDlg dialog(folder, QStringLiteral("page"), QStringLiteral("pdf"));
    EXPECT_EQ(dialog.NewTitle(), QStringLiteral("page (2)"));
    // The selection covers the blank before the bracket as well, so typing over it replaces the
    // whole suffix and leaves "page" in front.
    EXPECT_EQ(dialog.NameEdit()->selectedText(), QStringLiteral(" (2)"));
    EXPECT_TRUE(dialog.NameEdit()->isEnabled());
    // The name counts only when renaming (id 0). Going to overwrite and back shows that the edit
    // follows the choice both ways and is not merely switched off once.
    dialog.Choices()->button(1)->click();
    EXPECT_FALSE(dialog.NameEdit()->isEnabled());
    dialog.Choices()->button(0)->click();
    EXPECT_TRUE(dialog.NameEdit()->isEnabled());
}

// Tick() is called by hand, so the test does not sit through the countdown. The numbers add up to
// 20 steps: 13 ticks leave 0:07, one more leaves 0:06, and the last 6 bring it to nothing, when
// the dialog closes by itself.
TEST(FileExistsDialog, CountsDownAndConfirmsTheCurrentChoice) {
    AppSettings().AutoCloseOverwriteDlg = 1;
    const QString folder = MakeTestFolder(QStringLiteral("countdown"));
    CZinniaAutoCloseOverwriteDlg dialog(folder, QStringLiteral("page"), QStringLiteral("pdf"));
    dialog.AlwaysCheck()->setChecked(true);
    // The spy has to be connected before the ticks, because the last of them is what ends the
    // dialog.
    QSignalSpy finished(&dialog, &QDialog::finished);
    for (int i = 0; i < 13; ++i)
        dialog.Tick();
    EXPECT_EQ(dialog.AutoCloseCheck()->text(),
              QStringLiteral("Auto close after 0:07 (kept for next time)"));
    // Unticking stops the countdown; ticking again resumes where it was.
    dialog.AutoCloseCheck()->setChecked(false);
    // Had ticking the box again started the countdown afresh, the next text would show a far
    // larger number than 0:06.
    dialog.AutoCloseCheck()->setChecked(true);
    dialog.Tick();
    EXPECT_EQ(dialog.AutoCloseCheck()->text(),
              QStringLiteral("Auto close after 0:06 (kept for next time)"));
    for (int i = 0; i < 6; ++i)
        dialog.Tick();
    // The wait runs the event loop, so the test holds whether the dialog finishes inside the last
    // tick or shortly after it.
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }, 10000));
    // 11 is the untouched first choice (code 1) plus 10 for the "always" tick: running out of time
    // confirms what is set at that moment and does not count as a cancel.
    EXPECT_EQ(finished[0][0].toInt(), 11);
}

TEST(FileExistsDialog, TheAutoCloseChoiceIsRemembered) {
    AppSettings().AutoCloseOverwriteDlg = 1;
    const QString folder = MakeTestFolder(QStringLiteral("remember"));
    {
        // The first dialog lives in a block of its own, so it is gone before the setting is read
        // and before the next dialog takes its start state from it. It is neither accepted nor
        // rejected: unticking the box is enough for the choice to be kept.
        CZinniaAutoCloseOverwriteDlg dialog(folder, QStringLiteral("p"), QStringLiteral("pdf"));
        EXPECT_TRUE(dialog.AutoCloseCheck()->isChecked());
        dialog.AutoCloseCheck()->setChecked(false);
    }
    EXPECT_EQ(AppSettings().AutoCloseOverwriteDlg, 0);
    CZinniaAutoCloseOverwriteDlg next(folder, QStringLiteral("p"), QStringLiteral("pdf"));
    EXPECT_FALSE(next.AutoCloseCheck()->isChecked());
}

// Shows a dialog as the active window, as the desktop does when it opens one.
void ShowActive(QDialog& dialog) {
    // Without an active window QApplication::focusWidget() is null, and the tests that type into
    // the focused widget would have no target. The ASSERT at the end leaves only this helper when
    // it fails; the calling test goes on.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// The controls that can have the focus (by Tab, a click or the arrow keys), in the order
// of the dialog's focus chain.
QList<QWidget*> FocusableControls(QWidget* dialog) {
    QList<QWidget*> controls;
    // The focus chain is a ring that leads back to the dialog, which is what ends the loop. Hidden
    // and disabled controls are left out because they cannot take the focus; isVisibleTo() asks
    // about visibility relative to the dialog.
    for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus && w->isEnabled() && w->isVisibleTo(dialog))
            controls << w;
    }
    return controls;
}

// Gives failure messages something to tell the controls apart by: the class name, then a button's
// text or, for anything else, the object name.
std::string Describe(QWidget* control) {
    const auto* button = qobject_cast<QAbstractButton*>(control);
    return std::string(control->metaObject()->className()) + " " +
           (button ? button->text().toStdString() : control->objectName().toStdString());
}

// Some platform themes (GTK's, among them) make Enter press check boxes and radio
// buttons as Space does. This stands in for such a theme where the tests run.
class EnterPressesButtons : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // Push buttons are let through, as they handle Enter themselves. What remains are check
        // boxes and radio buttons, the ones a theme of this kind changes.
        if (!button || qobject_cast<QPushButton*>(button) || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        button->click();
        // Returning true swallows the key: neither the button nor the dialog behind it gets to see
        // this event. Enter can then confirm the dialog only if it is dealt with before it reaches
        // the button.
        return true;
    }
};

// The key pressed by habit acts on the choice, never on the countdown that keeps a batch going.
TEST(FileExistsDialog, TheFocusStartsOnTheChosenAction) {
    // With the setting at 1 the countdown box starts ticked, which is what makes the check after
    // the Space key mean something: a Space landing on that box would untick it.
    AppSettings().AutoCloseOverwriteDlg = 1;
    const QString folder = MakeTestFolder(QStringLiteral("focus"));
    CZinniaAutoCloseOverwriteDlg dialog(folder, QStringLiteral("page"), QStringLiteral("pdf"));
    ShowActive(dialog);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus, dialog.Choices()->checkedButton()) << Describe(focus);
    // Space on a radio button that is already checked changes nothing, so afterwards the choice is
    // still 0, the countdown still on and the dialog still open.
    QTest::keyClick(focus, Qt::Key_Space);
    EXPECT_TRUE(dialog.AutoCloseCheck()->isChecked());
    EXPECT_EQ(dialog.Choices()->checkedId(), 0);
    EXPECT_TRUE(dialog.isVisible());
}

TEST(FileExistsDialog, EnterConfirmsTheChoiceFromEveryControlButAPushButton) {
    AppSettings().AutoCloseOverwriteDlg = 1;
    const QString folder = MakeTestFolder(QStringLiteral("enter"));
    qsizetype count = 0;
    {
        CZinniaAutoCloseOverwriteDlg dialog(folder, QStringLiteral("page"), QStringLiteral("pdf"));
        ShowActive(dialog);
        // The number of controls is taken from a dialog that is shown, then used as the bound for
        // the loop, where every round builds its own dialog and picks a control by its place in
        // the chain.
        count = FocusableControls(&dialog).size();
    }
    // The path, four choices, the new name, two check boxes and two buttons.
    ASSERT_GE(count, 10);
    for (qsizetype i = 0; i < count; ++i) {
        // Return and the keypad's Enter are different key codes in Qt, so a handler that knows
        // just one of them would pass half of these rounds.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            CZinniaAutoCloseOverwriteDlg dialog(folder, QStringLiteral("page"),
                                                QStringLiteral("pdf"));
            EnterPressesButtons theme;
            // Qt calls the filter installed last first, so this one sees the key ahead of any
            // filter the dialog put on the same button while it was being built. The filter object
            // is destroyed before the dialog, and Qt drops a destroyed filter by itself.
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
                button->installEventFilter(&theme);
            ShowActive(dialog);
            // value() gives null past the end where an index would be out of range, so a dialog
            // with fewer controls than the first one fails the ASSERT cleanly.
            QWidget* control = FocusableControls(&dialog).value(i);
            ASSERT_TRUE(control);
            control->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), control) << Describe(control);
            // A push button presses itself; every other control leaves it to OK.
            int expected = dialog.ResultCode();
            // Of the push buttons, the one with the reject role closes with 3, the code of a
            // single skip; the other is expected to give the code of the current choice, as OK
            // does.
            if (auto* button = qobject_cast<QPushButton*>(control)) {
                const auto* box = dialog.findChild<QDialogButtonBox*>();
                if (box->buttonRole(button) == QDialogButtonBox::RejectRole)
                    expected = 3;
            }
            QSignalSpy finished(&dialog, &QDialog::finished);
            // Qt marks keys of the numeric pad with KeypadModifier, so the simulated Enter carries
            // it to look like the real one.
            QTest::keyClick(control, key,
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            // A count of 1 rules out both a control that swallowed the key and one that closed the
            // dialog twice. The test then moves on to the next round, so one run names each
            // control that fails.
            EXPECT_EQ(finished.count(), 1) << Describe(control);
            if (finished.isEmpty())
                continue;
            EXPECT_EQ(finished[0][0].toInt(), expected) << Describe(control);
            EXPECT_TRUE(dialog.AutoCloseCheck()->isChecked()) << Describe(control);
        }
    }
}

// A run asks; the dialog answers later, and nobody waits meanwhile.
TEST(FileExistsPrompt, TheAnswerComesWhenTheDialogCloses) {
    // With the countdown off, the only thing that can answer the question is the accept() below,
    // however slowly the test runs.
    AppSettings().AutoCloseOverwriteDlg = 0;
    const QString folder = MakeTestFolder(QStringLiteral("prompt"));
    WriteBytes(folder + QStringLiteral("/page.pdf"), "x");
    CFileExistsPromptGui prompt;
    int answers = 0;
    EExistingFile answer = EExistingFile::Ask;
    QString name;
    // Ask() comes back with the dialog still open, as the next check shows; the answer arrives
    // through the callback. The callback writes to locals of this test, so they have to outlive
    // the question.
    prompt.Ask(folder, QStringLiteral("page"), QStringLiteral("pdf"),
               [&](EExistingFile a, const QString& n) {
                   ++answers;
                   answer = a;
                   name = n;
               });
    ASSERT_EQ(prompt.OpenDialogs().size(), 1);
    CZinniaAutoCloseOverwriteDlg* dialog = prompt.OpenDialogs().first();
    dialog->NameEdit()->setText(QStringLiteral("../elsewhere/new name"));
    dialog->accept();
    // Two things are awaited: the callback and the dialog's removal from the open list. Waiting
    // for the first alone would not show that a closed dialog is let go.
    ASSERT_TRUE(WaitFor([&] { return answers > 0 && prompt.OpenDialogs().isEmpty(); }, 20000));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, EExistingFile::RenameOnce);
    EXPECT_FALSE(name.contains(u'/')); // a typed name stays inside the folder
    EXPECT_TRUE(name.endsWith(QStringLiteral("new name")));
}

TEST(FileExistsPrompt, AWithdrawnQuestionClosesUnanswered) {
    AppSettings().AutoCloseOverwriteDlg = 0;
    const QString folder = MakeTestFolder(QStringLiteral("stop"));
    CFileExistsPromptGui prompt;
    int answers = 0;
    // One callback serves both questions, so a call for either of them would show in the count.
    auto count = [&](EExistingFile, const QString&) { ++answers; };
    const int shown = prompt.Ask(folder, QStringLiteral("a"), QStringLiteral("pdf"), count);
    // A second question does not open a second dialog: it waits its turn and is counted by
    // WaitingCount(). Ask() returns a number for both, and Withdraw() takes it whether the
    // question is on screen or still queued.
    const int waiting = prompt.Ask(folder, QStringLiteral("b"), QStringLiteral("pdf"), count);
    ASSERT_EQ(prompt.OpenDialogs().size(), 1);
    EXPECT_EQ(prompt.WaitingCount(), 1);
    prompt.Withdraw(waiting); // never shown
    EXPECT_EQ(prompt.WaitingCount(), 0);
    // The queued question was withdrawn first, so nothing is left to come up in place of the
    // dialog that closes here.
    prompt.Withdraw(shown);
    ASSERT_TRUE(WaitFor([&] { return prompt.OpenDialogs().isEmpty(); }, 20000));
    // The condition never holds, so this simply runs the event loop for the full 200 ms and its
    // result is ignored. A late callback would raise the count checked next.
    WaitFor([] { return false; }, 200); // whatever was posted has come
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(prompt.OpenDialogs().isEmpty());
}

// ---- PDF settings ----

// "Default" is the machine's paper; these tests say which it is (each runs in its own process).
void PinSystemPaper(const char* name) {
    // Call it before building a dialog or converting a record, as the outcome depends on it: a
    // record with no size set becomes Paper 0 under "letter" but Paper 7 (custom) under "a4".
    qputenv("PAPERSIZE", name);
}

TEST(PDFSettingsDialog, RecordsSurviveTheRoundTrip) {
    PinSystemPaper("letter");
    // Change edits a record that starts from its defaults, and Check looks at the dialog values
    // made from it. The loop then turns those values back and compares them with the record.
    struct Case {
        const char* Name;
        std::function<void(PDFSettings&)> Change;
        std::function<void(const CPDFSettingsValues&)> Check;
    };
    const Case cases[] = {
        {"start values", [](PDFSettings&) {},
         [](const CPDFSettingsValues& v) {
             // The numbers are positions in the dialog's boxes. Layout 0 is portrait and 1
             // landscape; margins 0 are the default set, 1 the choice that rules out headers and
             // footers, and 2 custom; paper 0 is the system's, 1 is A4 and 7 custom.
             EXPECT_EQ(v.Layout, 1);
             EXPECT_EQ(v.Paper, 0);
             EXPECT_EQ(v.Scale, 0);
             EXPECT_EQ(v.Margins, 1);
             EXPECT_EQ(v.Pages, 0);
             EXPECT_TRUE(v.Backgrounds);
             EXPECT_FALSE(v.HeaderFooter);
         }},
        {"first page", [](PDFSettings& r) { r.PageRanges = QStringLiteral("1"); },
         [](const CPDFSettingsValues& v) { EXPECT_EQ(v.Pages, 1); }},
        {"ranges", [](PDFSettings& r) { r.PageRanges = QStringLiteral("1-3, 5"); },
         [](const CPDFSettingsValues& v) {
             // The text "1" has a choice of its own (Pages 1); other ranges become Pages 2 with
             // the text kept as it was written, blank included.
             EXPECT_EQ(v.Pages, 2);
             EXPECT_EQ(v.PageRanges, QStringLiteral("1-3, 5"));
         }},
        {"A4",
         [](PDFSettings& r) {
             r.PageWidth = 8.27;
             r.PageHeight = 11.69;
         },
         [](const CPDFSettingsValues& v) { EXPECT_EQ(v.Paper, 1); }},
        {"letter typed in",
         [](PDFSettings& r) {
             // On a Letter machine this is the default paper spelled out, so it is recognised as
             // Paper 0 and not treated as a custom size.
             r.PageWidth = 8.5;
             r.PageHeight = 11;
         },
         [](const CPDFSettingsValues& v) { EXPECT_EQ(v.Paper, 0); }},
        {"custom size",
         [](PDFSettings& r) {
             r.PageWidth = 7;
             r.PageHeight = 9;
         },
         [](const CPDFSettingsValues& v) {
             EXPECT_EQ(v.Paper, 7);
             EXPECT_EQ(v.CustomWidth, 7);
         }},
        {"scale 29", [](PDFSettings& r) { r.ScaleFactor = 0.29; },
         [](const CPDFSettingsValues& v) {
             EXPECT_EQ(v.Scale, 1);
             // The percentage has to be rounded, not cut off: 0.29 * 100 comes out just below 29
             // in a double, and cutting it would show 28. The way back must then give exactly 0.29
             // again.
             EXPECT_EQ(v.Percent, 29u);
         }},
        {"default margins",
         [](PDFSettings& r) {
             // The default margins are uneven, 0.4 at the top and left and 0.39 at the bottom and
             // right. All four values matching is what brings up margin choice 0 here, while a
             // single changed margin in the next case gives custom.
             r.MarginTop = 0.4;
             r.MarginBottom = 0.39;
             r.MarginLeft = 0.4;
             r.MarginRight = 0.39;
         },
         [](const CPDFSettingsValues& v) { EXPECT_EQ(v.Margins, 0); }},
        {"custom margins", [](PDFSettings& r) { r.MarginLeft = 1; },
         [](const CPDFSettingsValues& v) {
             EXPECT_EQ(v.Margins, 2);
             EXPECT_EQ(v.Left, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PDFSettings record;
        c.Change(record);
        const CPDFSettingsValues values = CPDFSettingsDlg::FromRecord(record);
        c.Check(values);
        const PDFSettings back = CPDFSettingsDlg::ToRecord(values);
        EXPECT_EQ(back.PageRanges, record.PageRanges);
        // Lengths and scale are compared exactly, without a tolerance: opening the settings and
        // confirming them must not move a stored number by even the last bit.
        EXPECT_EQ(back.ScaleFactor, record.ScaleFactor);
        EXPECT_EQ(back.MarginLeft, record.MarginLeft);
        EXPECT_EQ(back.MarginTop, record.MarginTop);
        EXPECT_EQ(back.Orientation, record.Orientation);
        // The one change allowed on the way back: 8.5 by 11 is written as 0 by 0, the form a
        // record has when no size was set.
        const bool letter = record.PageWidth == 8.5 && record.PageHeight == 11;
        EXPECT_EQ(back.PageWidth, letter ? 0 : record.PageWidth);
        EXPECT_EQ(back.PageHeight, letter ? 0 : record.PageHeight);
    }
}

TEST(PDFSettingsDialog, TheMarginChoiceRulesHeadersAndFooters) {
    PinSystemPaper("letter");
    CPDFSettingsDlg dialog;
    dialog.SetValues(CPDFSettingsDlg::FromRecord(PDFSettings{}));
    EXPECT_FALSE(dialog.HeaderFooterCheck()->isChecked());
    EXPECT_FALSE(dialog.HeaderFooterCheck()->isEnabled());
    // isHidden() is used because this dialog is not shown. isVisible() would be false for every
    // control then and could not tell a hidden edit from one that would appear.
    EXPECT_TRUE(dialog.MarginEdit(0)->isHidden());
    dialog.MarginsBox()->setCurrentIndex(0);
    // setCurrentIndex() does not send activated(), which a QComboBox sends for a choice made by
    // the user, so the test sends it by hand to set off the dialog's reaction.
    emit dialog.MarginsBox()->activated(0);
    EXPECT_TRUE(dialog.HeaderFooterCheck()->isChecked());
    EXPECT_TRUE(dialog.HeaderFooterCheck()->isEnabled());
    // Going on to custom margins keeps the tick that the default margins brought, since there is
    // still room for headers there.
    dialog.MarginsBox()->setCurrentIndex(2);
    emit dialog.MarginsBox()->activated(2);
    EXPECT_FALSE(dialog.MarginEdit(0)->isHidden());
    EXPECT_TRUE(dialog.HeaderFooterCheck()->isChecked());
    // Confirmed values start from portrait and take the dialog's choices.
    dialog.LayoutBox()->setCurrentIndex(0);
    const PDFSettings record = CPDFSettingsDlg::ToRecord(dialog.Values());
    EXPECT_EQ(record.Orientation, 0);
    // Nothing was typed into the margin edits, so 0.4 is what the dialog itself offers for the
    // top; it equals the top margin of the default set.
    EXPECT_EQ(record.MarginTop, 0.4);
    EXPECT_EQ(record.PrintHeaderAndFooter, 1);
}

// Greyed out, "Headers and footers" says why: they are printed in the margins.
TEST(PDFSettingsDialog, HeadersAndFootersSayWhyTheyAreGreyedOut) {
    CPDFSettingsDlg dialog;
    dialog.MarginsBox()->setCurrentIndex(1);
    emit dialog.MarginsBox()->activated(1);
    ASSERT_FALSE(dialog.HeaderFooterCheck()->isEnabled());
    EXPECT_TRUE(dialog.HeaderFooterCheck()->toolTip().contains(QStringLiteral("margins")))
        << dialog.HeaderFooterCheck()->toolTip().toStdString();
    dialog.MarginsBox()->setCurrentIndex(0);
    emit dialog.MarginsBox()->activated(0);
    EXPECT_TRUE(dialog.HeaderFooterCheck()->isEnabled());
    // Just the advice is checked to be gone, so the enabled box is free to carry some other tip.
    EXPECT_FALSE(dialog.HeaderFooterCheck()->toolTip().contains(QStringLiteral("choose")));
}

// "Default" is the machine's paper, by its name, and a record on that paper shows it.
TEST(PDFSettingsDialog, DefaultIsTheSystemsPaper) {
    struct Case {
        const char* papersize;
        QString text;
        double width, height; // the record for "Default"
    };
    // Letter alone is stored as 0 by 0. A4 and Legal need their inches in the record, since 0 by 0
    // stands for Letter and would print on the wrong paper.
    const Case cases[] = {{"a4", QStringLiteral("Default (A4)"), 8.27, 11.69},
                          {"letter", QStringLiteral("Default (Letter)"), 0, 0},
                          {"legal", QStringLiteral("Default (Legal)"), 8.5, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.papersize);
        PinSystemPaper(c.papersize);
        CPDFSettingsDlg dialog;
        EXPECT_EQ(dialog.PaperBox()->itemText(0), c.text);
        EXPECT_EQ(dialog.PaperBox()->currentIndex(), 0);
        CPDFSettingsValues values = dialog.Values();
        const PDFSettings record = CPDFSettingsDlg::ToRecord(values);
        EXPECT_EQ(record.PageWidth, c.width);
        EXPECT_EQ(record.PageHeight, c.height);
        // The same record read on the same machine has to come back as "Default", not as the A4 or
        // Legal entry with equal measures.
        EXPECT_EQ(CPDFSettingsDlg::FromRecord(record).Paper, 0);
    }
    // On A4, Letter (Chromium's own, 0 by 0) is a custom size, not the default.
    PinSystemPaper("a4");
    const CPDFSettingsValues letter = CPDFSettingsDlg::FromRecord(PDFSettings{});
    EXPECT_EQ(letter.Paper, 7);
    EXPECT_EQ(letter.CustomWidth, 8.5);
    EXPECT_EQ(letter.CustomHeight, 11);
    // Written back, the custom 8.5 by 11 turns into 0 again, so opening and confirming such a
    // record on an A4 machine leaves it as it was.
    EXPECT_EQ(CPDFSettingsDlg::ToRecord(letter).PageWidth, 0);
}

// In millimetres the sizes and margins are shown and typed in millimetres and kept in
// inches; values shown and not changed come back as they were.
TEST(PDFSettingsDialog, ShowsAndTakesMillimetres) {
    PinSystemPaper("a4");
    // Set before the dialog is built, because the dialog takes its starting unit from it; 1 is
    // millimetres and 0 inches.
    AppSettings().PdfUnits = 1;
    CPDFSettingsDlg dialog;
    EXPECT_EQ(dialog.UnitsBox()->currentIndex(), 1);
    CPDFSettingsValues values = CPDFSettingsDlg::FromRecord(PDFSettings{});
    values.Paper = 7;
    values.CustomWidth = 8.27;
    values.CustomHeight = 11.69;
    values.Margins = 2;
    values.Top = 0.4;
    values.Bottom = 0.39;
    dialog.SetValues(values);
    // Inches times 25.4, rounded to two places: 8.27 gives 210.058, shown as 210.06; 11.69 gives
    // 296.926, shown as 296.93; and 0.39 gives 9.906, shown as 9.91.
    EXPECT_EQ(dialog.WidthEdit()->text(), QStringLiteral("210.06"));
    EXPECT_EQ(dialog.HeightEdit()->text(), QStringLiteral("296.93"));
    EXPECT_EQ(dialog.MarginEdit(0)->text(), QStringLiteral("10.16"));
    EXPECT_EQ(dialog.MarginEdit(1)->text(), QStringLiteral("9.91"));
    CPDFSettingsValues back = dialog.Values();
    // Reading the shown text back would give 210.06 / 25.4, about 8.27008, and no longer A4's
    // 8.27. An edit nobody touched therefore has to return the value it was given, not its rounded
    // text.
    EXPECT_EQ(back.CustomWidth, 8.27);
    EXPECT_EQ(back.Bottom, 0.39);
    // Typed values are millimetres.
    dialog.WidthEdit()->setText(QStringLiteral("100"));
    // The blanks around the number are part of the test: they are ignored, and 25.4 mm is exactly
    // one inch.
    dialog.MarginEdit(2)->setText(QStringLiteral(" 25.4 "));
    back = dialog.Values();
    EXPECT_DOUBLE_EQ(back.CustomWidth, 100 / 25.4);
    EXPECT_DOUBLE_EQ(back.Left, 1.0);
    EXPECT_EQ(back.CustomHeight, 11.69);
    // Back to inches: every length is shown anew, and the choice is kept when confirmed.
    dialog.UnitsBox()->setCurrentIndex(0);
    emit dialog.UnitsBox()->activated(0);
    // The 100 mm typed above are 3.937007874 inches, shown with enough digits to lose next to
    // nothing. The untouched height goes back to plain 11.69, with no trace of the rounded 296.93.
    EXPECT_EQ(dialog.WidthEdit()->text(), QStringLiteral("3.937007874"));
    EXPECT_EQ(dialog.MarginEdit(2)->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.HeightEdit()->text(), QStringLiteral("11.69"));
    dialog.show();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The unit is stored on confirming. The second dialog below repeats it in the other direction,
    // so a setting that merely happened to be 0 cannot pass.
    EXPECT_EQ(AppSettings().PdfUnits, 0);
    CPDFSettingsDlg inMillimetres;
    inMillimetres.UnitsBox()->setCurrentIndex(1);
    emit inMillimetres.UnitsBox()->activated(1);
    inMillimetres.show();
    inMillimetres.accept();
    EXPECT_EQ(AppSettings().PdfUnits, 1);
}

// Values that cannot be printed are said in the unit they were typed in.
TEST(PDFSettingsDialog, ProblemsAreSaidInMillimetres) {
    PinSystemPaper("a4");
    AppSettings().PdfUnits = 1;
    QStringList messages;
    // The hook takes the place of the message box: it records the text and answers OK, so no modal
    // box holds up the test. It refers to the local list, which is why it has to be removed again
    // before the test ends.
    SetMessageBoxHook([&](const QString& text) {
        messages << text;
        return QMessageBox::Ok;
    });
    CPDFSettingsDlg dialog;
    dialog.MarginsBox()->setCurrentIndex(2);
    emit dialog.MarginsBox()->activated(2);
    // 150 + 61 is 211 mm, less than a millimetre over the height of A4 in landscape, so the check
    // has to work with the turned page: in portrait, 296.93 mm high, the same margins would fit.
    dialog.MarginEdit(0)->setText(QStringLiteral("150"));
    dialog.MarginEdit(1)->setText(QStringLiteral("61"));
    dialog.show();
    dialog.accept();
    // A4 in landscape is 210.06 mm high (8.27 inches).
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "The top and bottom margins (150 + 61 mm) leave no room on a page "
                            "210.06 mm high (landscape).")});
    // Rejected is 0, which is also what result() gives while a dialog has not been confirmed, so
    // here it means that accept() did not go through.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.MarginEdit(1)->setText(QStringLiteral("-1"));
    dialog.accept();
    // value(1) yields an empty string when no second message came, so a missing message fails the
    // comparison where an index would run past the end.
    EXPECT_EQ(messages.value(1),
              QStringLiteral("The bottom margin (-1 mm) is not a number of mm from 0."));
    SetMessageBoxHook({});
}

TEST(PDFSettingsDialog, AnEditWithoutANumberKeepsTheDialogOpen) {
    QStringList messages;
    SetMessageBoxHook([&](const QString& text) {
        messages << text;
        return QMessageBox::Ok;
    });
    CPDFSettingsDlg dialog;
    dialog.ScaleBox()->setCurrentIndex(1);
    dialog.PercentEdit()->setText(QString());
    dialog.accept();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Enter a positive integer.")});
    dialog.PercentEdit()->setText(QStringLiteral("29"));
    // No custom paper has been chosen, yet the text in the width edit must still be a number for
    // the dialog to close.
    dialog.WidthEdit()->setText(QStringLiteral("wide"));
    dialog.accept();
    EXPECT_EQ(messages.value(1), QStringLiteral("Enter a number."));
    SetMessageBoxHook({});
}

// Values Chromium would refuse for every page keep the dialog open and say which and why;
// the same values close it once they can be printed.
TEST(PDFSettingsDialog, ValuesThatCannotBePrintedKeepTheDialogOpen) {
    PinSystemPaper("letter");
    struct Case {
        const char* name;
        std::function<void(CPDFSettingsValues&)> Change;
        QString message; // "" when the dialog is confirmed
    };
    // Builds a change that picks the custom page choice and fills in the text. The returned lambda
    // keeps only the pointer, which is fine for the string literals used here.
    auto ranges = [](const char* text) {
        return [text](CPDFSettingsValues& v) {
            v.Pages = 2;
            v.PageRanges = QString::fromLatin1(text);
        };
    };
    // The measures are captured by value, because the lambda runs in the loop below, long after
    // this call's parameters are gone. They are inches, whatever unit the dialog shows.
    auto margins = [](int layout, double top, double bottom, double left, double right) {
        return [=](CPDFSettingsValues& v) {
            v.Layout = layout;
            v.Margins = 2;
            v.Top = top;
            v.Bottom = bottom;
            v.Left = left;
            v.Right = right;
        };
    };
    // The sums depend on paper and layout. On Letter in portrait 6 + 5 is exactly the 11 inches of
    // height, so a page with nothing left is refused too. In landscape 4 + 4 fits into 8.5 and 5 +
    // 5 into 11. Ranges past the end, such as "2-99, 120", are accepted.
    const Case cases[] = {
        {"backwards", ranges("1-3, 5-1"), "The range \"5-1\" ends before it begins."},
        {"page zero", ranges("0"), "\"0\" is no page: pages are counted from 1."},
        {"only commas", ranges(",,,"), "No pages are named."},
        {"custom left empty", ranges(" "), "Enter the pages to print, such as 1-5, 8, 11-13."},
        {"not a range", ranges("1 2"),
         "\"1 2\" is not a page or a range of pages such as 1-5, 8, 11-13."},
        {"past the end", ranges("2-99, 120"), ""},
        {"no room across", margins(1, 0, 0, 10, 10),
         "The left and right margins (10 + 10 inches) leave no room on a page 11 inches wide "
         "(landscape)."},
        {"no room down in portrait", margins(0, 6, 5, 0, 0),
         "The top and bottom margins (6 + 5 inches) leave no room on a page 11 inches high "
         "(portrait)."},
        {"fits in landscape", margins(1, 4, 4, 5, 5), ""},
        {"negative margin", margins(0, 0, 0, -1, 0),
         "The left margin (-1 inches) is not a number of inches from 0."},
        {"A4 too narrow in portrait",
         [&](CPDFSettingsValues& v) {
             // 4.2 + 4.2 is 8.4 inches, which Letter's 8.5 would still hold and A4's 8.27 does
             // not. The case thus shows that the chosen paper is measured and not the default one.
             margins(0, 0, 0, 4.2, 4.2)(v);
             v.Paper = 1;
         },
         "The left and right margins (4.2 + 4.2 inches) leave no room on a page 8.27 inches wide "
         "(portrait)."},
        {"negative paper",
         [](CPDFSettingsValues& v) {
             v.Paper = 7;
             v.CustomWidth = -3;
         },
         "The paper's width (-3 inches) is not a number of inches above 0."},
        {"scale too big",
         [](CPDFSettingsValues& v) {
             v.Scale = 1;
             v.Percent = 500;
         },
         "The scale (500%) is not from 10 to 200 per cent."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList messages;
        SetMessageBoxHook([&](const QString& text) {
            messages << text;
            return QMessageBox::Ok;
        });
        CPDFSettingsDlg dialog;
        CPDFSettingsValues values = CPDFSettingsDlg::FromRecord(PDFSettings{});
        c.Change(values);
        dialog.SetValues(values);
        dialog.show();
        dialog.accept();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        } else {
            // The whole list is compared, so the message must come exactly once and alone.
            EXPECT_EQ(messages, QStringList{c.message});
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
        }
        SetMessageBoxHook({});
    }
}

// ---- URL dialogs ----

TEST(URLDialogs, LinesAreSplitTrimmedAndEmptyOnesDropped) {
    struct Case {
        QString Text;
        QStringList Urls;
    };
    // All three line endings count, a lone carriage return too. Blank lines vanish, order is kept,
    // and the same address twice stays twice: removing duplicates is not this function's task.
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("  http://a/  \r\n\r\nhttp://b/\r\n"),
         {QStringLiteral("http://a/"), QStringLiteral("http://b/")}},
        {QStringLiteral("http://a/\rhttp://b/\rhttp://c/"),
         {QStringLiteral("http://a/"), QStringLiteral("http://b/"), QStringLiteral("http://c/")}},
        {QStringLiteral("http://a/\nhttp://a/"),
         {QStringLiteral("http://a/"), QStringLiteral("http://a/")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitURLs(c.Text), c.Urls) << c.Text.toStdString();
}

TEST(URLDialogs, AnAddressOnTheClipboardIsTheStartingText) {
    QGuiApplication::clipboard()->setText(QStringLiteral("  https://example.com/page  "));
    CURLDlg_MT pages(nullptr);
    EXPECT_EQ(pages.GetURLs(), QStringList{QStringLiteral("https://example.com/page")});
    CURLDlg_ST site(nullptr);
    EXPECT_EQ(site.URL(), QStringLiteral("https://example.com/page"));
    // Text that is no address leaves the box empty, so the user does not have to clear it before
    // typing.
    QGuiApplication::clipboard()->setText(QStringLiteral("plain words"));
    CURLDlg_MT empty(nullptr);
    EXPECT_TRUE(empty.GetURLs().isEmpty());
}

// Only what the list's paste would take starts in the box: a text of several lines, or one
// with blanks, is no address; its first line is, when that line alone is one.
TEST(URLDialogs, OnlyAWebAddressOnTheClipboardIsTheStartingText) {
    const QString re = QStringLiteral("http://127.0.0.1:8080/re.html");
    const QString dt = QStringLiteral("http://127.0.0.1:8080/datetime.html");
    struct Case {
        QString Clipboard;
        QString Site;
        QStringList Pages;
    };
    // The page dialog takes several lines only if each of them is an address; one line of notes
    // among them cuts it down to the first. An address further down does not help when the first
    // line is none, and blanks inside a line disqualify that line, though blanks around it are
    // trimmed.
    const Case cases[] = {
        {re + QStringLiteral("\nsee notes below\n") + dt, re, {re}},
        {QStringLiteral("see notes below\n") + re, QString(), {}},
        {re + QStringLiteral(" see notes below ") + dt, QString(), {}},
        {QStringLiteral("  ") + re + QStringLiteral("  "), re, {re}},
        // A list of addresses and nothing else: the page dialog takes all of it.
        {re + QStringLiteral("\r\n") + dt + QStringLiteral("\r\n"), re, {re, dt}},
    };
    // With no recent sites, whatever shows up in the site box can only have come from the
    // clipboard.
    UserData().RecentSiteURLs.Clear();
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->setText(c.Clipboard);
        CURLDlg_ST site(nullptr);
        EXPECT_EQ(site.URL(), c.Site) << c.Clipboard.toStdString();
        CURLDlg_MT pages(nullptr);
        EXPECT_EQ(pages.GetURLs(), c.Pages) << c.Clipboard.toStdString();
    }
}

QPushButton* OkButton(QDialog& dialog) {
    // For dialogs with a button box that has an OK button; the result of the search is used
    // directly.
    return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

class URLDialogsOk : public MessageRecordingTest {};

// OK adds nothing the list's paste would refuse: the same message, and the dialog stays open
// with the text to correct.
TEST_F(URLDialogsOk, RefusesWhatIsNotAWebAddress) {
    // An address left on the clipboard would already stand in the box, and the typed text would no
    // longer be the whole of it.
    QGuiApplication::clipboard()->clear();
    UserData().RecentSiteURLs.Clear();
    const QString message =
        QStringLiteral("Not added, as it is not a web address: \"see notes below\".");
    struct Case {
        bool Site;
        QString Typed;
        bool Accepted;
    };
    // A single bad line between two good ones holds back the whole text; the good lines are not
    // added on their own. Empty text passes without a message.
    const Case cases[] = {
        {true, QStringLiteral("see notes below"), false},
        {true, QStringLiteral("http://127.0.0.1/re.html see notes below"), false},
        {true, QStringLiteral("http://127.0.0.1/re.html"), true},
        {true, QString(), true}, // nothing to add: the view adds nothing
        {false, QStringLiteral("http://127.0.0.1/a\nsee notes below\nhttp://127.0.0.1/b"), false},
        {false, QStringLiteral("http://127.0.0.1/a\nhttp://127.0.0.1/b"), true},
    };
    for (const Case& c : cases) {
        Messages.clear();
        std::unique_ptr<QDialog> dialog;
        if (c.Site) {
            // The smart pointer takes over ownership at once, while the typed pointer stays for
            // the members that QDialog does not have.
            auto* site = new CURLDlg_ST(nullptr);
            dialog.reset(site);
            site->show();
            // The site is typed key by key, as a user would, so the box's completion takes part as
            // well. The page edit gets its text in one go.
            QTest::keyClicks(site->Box()->lineEdit(), c.Typed);
        } else {
            auto* pages = new CURLDlg_MT(nullptr);
            dialog.reset(pages);
            pages->show();
            pages->Edit()->setPlainText(c.Typed);
        }
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        OkButton(*dialog)->click();
        EXPECT_EQ(accepted.count(), c.Accepted ? 1 : 0) << c.Typed.toStdString();
        EXPECT_EQ(dialog->isVisible(), !c.Accepted) << c.Typed.toStdString();
        if (c.Accepted) {
            EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
        } else {
            ASSERT_EQ(Messages.size(), 1) << c.Typed.toStdString();
            EXPECT_TRUE(
                Messages[0].startsWith(QStringLiteral("Not added, as it is not a web address: \"")))
                << Messages[0].toStdString();
            // Only the page dialog's texts contain a line break, so this picks out its refused
            // case. There the message quotes just the bad line and not the whole text.
            if (c.Typed.contains(u'\n')) { // the page dialog names the lines it refuses
                EXPECT_EQ(Messages[0], message);
            }
        }
    }
}

// A text kept from before that is no address is not offered again, nor completed onto a
// clean address being typed.
TEST(URLDialogs, ARecentSiteThatIsNoAddressIsNotOffered) {
    QGuiApplication::clipboard()->clear();
    UserData().RecentSiteURLs.Clear();
    UserData().RecentSiteURLs.Add(QStringLiteral("http://127.0.0.1/old.html"));
    UserData().RecentSiteURLs.Add(QStringLiteral("http://127.0.0.1/re.html see notes below"));
    CURLDlg_ST dialog(nullptr);
    ShowActive(dialog);
    dialog.Box()->lineEdit()->setFocus();
    EXPECT_EQ(dialog.Box()->count(), 2); // the address and "Clear Recent List"
    EXPECT_EQ(dialog.Box()->itemText(0), QStringLiteral("http://127.0.0.1/old.html"));
    QTest::keyClicks(dialog.Box()->lineEdit(), QStringLiteral("http://127.0.0.1/re"));
    EXPECT_EQ(dialog.URL(), QStringLiteral("http://127.0.0.1/re"));
}

// The dialogs open ready for typing: the focus is in the address box, not on the "Always On
// Top" check box the base makes first (Space there would change a kept setting).
TEST(URLDialogs, TypingGoesIntoTheAddressBox) {
    QGuiApplication::clipboard()->clear();
    UserData().RecentSiteURLs.Clear();
    AppSettings().AlwaysOnTopURLDlg = 0;
    const QString url = QStringLiteral("http://127.0.0.1/re.html");
    CURLDlg_ST site(nullptr);
    ShowActive(site);
    QSignalSpy accepted(&site, &QDialog::accepted);
    // The keys go to whatever has the focus, not to the box by name; otherwise the test would pass
    // even with the focus in the wrong place.
    QTest::keyClicks(QApplication::focusWidget(), url);
    EXPECT_EQ(site.URL(), url);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    CURLDlg_MT pages(nullptr);
    ShowActive(pages);
    QTest::keyClicks(QApplication::focusWidget(), url);
    // With the focus in the edit this adds a blank, which GetURLs() trims away. On the check box
    // it would switch "Always On Top" on, and the last check would fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(pages.GetURLs(), QStringList{url});
    EXPECT_FALSE(pages.AlwaysOnTop());
}

TEST(URLDialogs, PasteAndEmptyButtonsDoWhatTheySay) {
    QGuiApplication::clipboard()->setText(QStringLiteral("not an address"));
    CURLDlg_MT dialog(nullptr, QStringLiteral("http://a/"));
    // The paste goes in at the cursor, so the cursor is moved to the end first. The result is the
    // old text and the clipboard run together: the button inserts what is there without checking
    // that it is an address.
    dialog.Edit()->moveCursor(QTextCursor::End);
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Paste URLs"))
            button->click();
    }
    EXPECT_EQ(dialog.Edit()->toPlainText(), QStringLiteral("http://a/not an address"));
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Empty"))
            button->click();
    }
    EXPECT_TRUE(dialog.GetURLs().isEmpty());
}

TEST(URLDialogs, AlwaysOnTopIsSharedByBothDialogs) {
    AppSettings().AlwaysOnTopURLDlg = 0;
    {
        CURLDlg_ST site(nullptr);
        EXPECT_FALSE(site.AlwaysOnTop());
        // The site dialog is never confirmed, so the click by itself has to be kept for the page
        // dialog to find it. click() is used because it acts like the user's press and sends
        // clicked() too.
        site.AlwaysOnTopCheck()->click();
    }
    CURLDlg_MT pages(nullptr);
    EXPECT_TRUE(pages.AlwaysOnTop());
    // The state of the check box alone would not be enough: the window has to be created with the
    // flag that keeps it on top.
    EXPECT_TRUE(pages.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(URLDialogs, RecentSitesCanBeCleared) {
    UserData().RecentSiteURLs.Add(QStringLiteral("http://old.example/"));
    QGuiApplication::clipboard()->clear();
    CURLDlg_ST dialog(nullptr);
    ASSERT_EQ(dialog.Box()->count(), 2);
    EXPECT_EQ(dialog.Box()->itemText(1), QStringLiteral("Clear Recent List"));
    // "Clear Recent List" is an ordinary entry after the sites, here at index 1. Choosing it
    // empties the stored list and the box, itself included, as there is nothing left to clear.
    emit dialog.Box()->activated(1);
    EXPECT_EQ(dialog.Box()->count(), 0);
    EXPECT_TRUE(UserData().RecentSiteURLs.Entries.isEmpty());
}

// ---- options bars ----

TEST(OptionsBar, TheSinglePdfBoxShowsTheNameBoxAndEndsInAColon) {
    AppSettings().SaveAsSingle = 0;
    CCorvalaOptionsBar bar(false);
    // The bar is not shown in these tests, so isHidden() asks whether the control was hidden on
    // purpose; isVisible() would be false either way.
    EXPECT_TRUE(bar.NameBox()->isHidden());
    EXPECT_TRUE(bar.OpenPdfButton()->isHidden());
    bar.SingleCheck()->click();
    // The colon leads on to the name box that appears next to it and goes again when the box does.
    EXPECT_EQ(bar.SingleCheck()->text(), QStringLiteral(" Save as a single PDF:"));
    EXPECT_FALSE(bar.NameBox()->isHidden());
    EXPECT_FALSE(bar.OpenPdfButton()->isHidden());
    bar.SingleCheck()->click();
    EXPECT_EQ(bar.SingleCheck()->text(), QStringLiteral(" Save as a single PDF"));
    EXPECT_TRUE(bar.NameBox()->isHidden());
}

TEST(OptionsBar, SavingToTheSourceFolderGreysTheFolderControlsButNeedsAFolderStill) {
    QStringList messages;
    SetMessageBoxHook([&](const QString& text) {
        messages << text;
        return QMessageBox::Ok;
    });
    AppSettings().SameAsInput = 0;
    CCorvalaOptionsBar bar(true);
    bar.SourceFolderCheck()->click();
    EXPECT_FALSE(bar.FolderBox()->isEnabled());
    EXPECT_FALSE(bar.ChooseButton()->isEnabled());
    EXPECT_FALSE(bar.OpenButton()->isEnabled());
    bar.SetOutputFolder(QString());
    CCorvalaCommonOptions options;
    // Commit() returns false and says why when no folder is set, even though saving to the source
    // folder is ticked and the folder controls are grey.
    EXPECT_FALSE(bar.Commit(options));
    EXPECT_EQ(messages, QStringList{QStringLiteral("You must select an output folder!")});
    // A run disables everything; its end brings the rules back.
    bar.SetOutputFolder(MakeTestFolder(QStringLiteral("out")));
    // A successful Commit() does two things: it fills in the options for the run and stores the
    // choices in the settings.
    ASSERT_TRUE(bar.Commit(options));
    EXPECT_EQ(options.SaveToSourceFolder, 1);
    EXPECT_EQ(AppSettings().SameAsInput, 1);
    bar.EnableForRun(true);
    EXPECT_FALSE(bar.SingleCheck()->isEnabled());
    bar.EnableForRun(false);
    EXPECT_TRUE(bar.SingleCheck()->isEnabled());
    // Ending a run must not simply enable everything. The source folder box is still ticked, so
    // the folder controls stay grey while the rest comes back.
    EXPECT_FALSE(bar.FolderBox()->isEnabled());
    SetMessageBoxHook({});
}

TEST(OptionsBar, FirstStartOffersTheDocumentsFolder) {
    UserData().RecentOutputFolders.Clear();
    CCorvalaOptionsBar bar(false);
    EXPECT_TRUE(bar.OutputFolder().endsWith(QStringLiteral("/Documents")))
        << bar.OutputFolder().toStdString();
}

TEST(OptionsBar, RecentFoldersAreRememberedOnlyWhenAllowed) {
    const QString folder = MakeTestFolder(QStringLiteral("chosen"));
    // The list is emptied for each round, so a folder remembered in one cannot pass for one
    // remembered in the other. The single PDF choice is stored in both, as the setting covers
    // folders only.
    for (int remember : {0, 1}) {
        UserData().RecentOutputFolders.Clear();
        AppSettings().RememberRecentFolders = remember;
        CCorvalaOptionsBar bar(false);
        bar.SetOutputFolder(folder);
        bar.SingleCheck()->setChecked(true);
        CCorvalaCommonOptions options;
        ASSERT_TRUE(bar.Commit(options));
        EXPECT_EQ(UserData().RecentOutputFolders.Entries.contains(folder), remember == 1);
        EXPECT_EQ(AppSettings().SaveAsSingle, 1);
    }
}

TEST(OptionsBar, DroppedFoldersBecomeTheOutputFolderAndFilesAreIgnored) {
    const QString folder = MakeTestFolder(QStringLiteral("dropped"));
    WriteBytes(folder + QStringLiteral("/file.pdf"), "x");
    CCorvalaOptionsBar bar(false);
    bar.resize(bar.sizeHint());
    const QString before = bar.OutputFolder();
    auto drop = [&](const QString& path) {
        // The data lives only for the length of the call, as in a real drop, so the bar has to
        // take what it needs before returning.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        bar.DropFolder(&mime);
    };
    // The file really exists, so it is ignored for being a file and not for being missing.
    drop(folder + QStringLiteral("/file.pdf"));
    EXPECT_EQ(bar.OutputFolder(), before);
    drop(folder);
    EXPECT_EQ(bar.OutputFolder(), folder);
    // The dropped folder also heads the list of the box, besides being the current text.
    EXPECT_EQ(bar.FolderBox()->itemText(0), folder);
}

} // namespace

namespace {

TEST(SharedResources, FontsAreDerivedFromTheApplicationFont) {
    QFont base;
    base.setPixelSize(12);
    // The last two arguments are a fraction to scale by: 12 pixels times 3/2 is 18, times 2/1 is
    // 24. A QFont sized in pixels reports -1 as its point size and the other way round, so the
    // unit that is set has to be the one scaled; hence the second font, 10 points to 15.
    EXPECT_EQ(DerivedFont(base, QFont::Thin, 3, 2).pixelSize(), 18);
    EXPECT_EQ(DerivedFont(base, QFont::Thin, 2, 1).pixelSize(), 24);
    EXPECT_EQ(DerivedFont(base, QFont::Thin, 3, 2).weight(), QFont::Thin);
    QFont points;
    points.setPointSize(10);
    EXPECT_EQ(DerivedFont(points, QFont::Bold, 3, 2).pointSizeF(), 15.0);
    // The count is checked first, because with an empty list the loop over the sizes would pass
    // without testing anything.
    ASSERT_EQ(AppData().StateIcons.size(), 9u);
    for (const QPixmap& icon : AppData().StateIcons)
        EXPECT_EQ(icon.size(), QSize(24, 24));
}

// Installed, the program shows the icon the package put in the icon theme (the one the
// application menu shows); from a build tree, its own drawn mark.
TEST(SharedResources, TheAppIconIsTheInstalledOneWhereThereIsOne) {
    const QString share = TestRoot() + QStringLiteral("/usr-share");
    // One flat colour makes a single pixel enough to tell which icon was loaded, whatever the
    // drawn mark looks like.
    QImage green(48, 48, QImage::Format_ARGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/icons/hicolor/48x48/apps")));
    ASSERT_TRUE(green.save(share + QStringLiteral("/icons/hicolor/48x48/apps/") +
                           QString::fromLatin1(kDesktopEntryId) + QStringLiteral(".png")));
    // Each call loads a CAppData of its own, so the icon is looked up anew and not taken from an
    // earlier load. Inside a lambda that returns a value only EXPECT can be used, since ASSERT
    // returns without one.
    auto centre = [] {
        CAppData data;
        EXPECT_EQ(data.Load(), 0);
        EXPECT_FALSE(data.AppIcon.isNull());
        return data.AppIcon.pixmap(48, 48).toImage().pixelColor(24, 24);
    };
    // This has to run before the variable is set: it shows that the program's own mark is not
    // green at the centre, without which the last check would prove nothing.
    const QColor drawn = centre();
    EXPECT_NE(drawn, QColor(Qt::green));
    // The whole search path is replaced, not extended, so an icon installed on the machine running
    // the tests cannot be found in place of the green one.
    setenv("XDG_DATA_DIRS", QFile::encodeName(share).constData(), 1);
    EXPECT_EQ(centre(), QColor(Qt::green));
}

} // namespace
