/*
 * Builds the whole About box in its constructor, as one grid of three columns: the icon on the
 * left, texts and links beside it, the OK button below. The texts come from product constants, the
 * fonts and the icon from AppData(), which therefore must be filled before the dialog is made.
 * Nothing is kept in members, as no later code changes the contents.
 */
#include "AboutDlg.h"

#include "app/AppFolders.h"
#include "ui/common/AppData.h"
#include "ui/controls/LinkButton.h"
#include "ui/desktop/DesktopServices.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    const QString product = QString::fromLatin1(kProductName);
    setWindowTitle(QStringLiteral("About ") + product);
    setWindowIcon(AppData().AppIcon);
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel;
    icon->setPixmap(AppData().AppIcon.pixmap(48, 48));
    // Spans the three rows of title, version and slogan. Widgets made without a parent here get
    // the dialog as theirs once the grid takes them.
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    auto* title = new QLabel(QStringLiteral("%1 %2").arg(product).arg(3));
    title->setFont(AppData().LargeFont);
    grid->addWidget(title, 0, 1, 1, 2);
    grid->addWidget(
        new QLabel(QStringLiteral("Version %1").arg(QString::fromLatin1(kProgramVersion))), 1, 1, 1,
        2);
    grid->addWidget(new QLabel(QStringLiteral("Convert any web page or entire web site to PDF!")),
                    2, 1, 1, 2);
    auto* maker = new QLabel(QString::fromLatin1(kMakerName));
    maker->setFont(AppData().BoldFont);
    grid->addWidget(maker, 3, 1, 1, 2);
    // Makes one link button. The target is passed fully encoded, so the percent-encoding of a mail
    // subject survives the conversion to text.
    auto link = [](const QString& text, const QUrl& url) {
        auto* button = new CZinniaLinkButton(text);
        button->SetTarget(url.toString(QUrl::FullyEncoded));
        button->SetHoverFont(AppData().UnderlinedFont);
        return button;
    };
    grid->addWidget(new QLabel(QStringLiteral("Web site:")), 4, 1);
    grid->addWidget(
        link(QString::fromLatin1(kProductPage), QUrl(QString::fromLatin1(kProductPage))), 4, 2);
    grid->addWidget(new QLabel(QStringLiteral("Email box:")), 5, 1);
    const QString address = QString::fromLatin1(kSupportAddress);
    // The button shows the bare address, while its target also carries a subject with product and
    // version; the body stays empty.
    grid->addWidget(
        link(address,
             MakeMailUrl(
                 address,
                 QStringLiteral("About %1 %2").arg(product, QString::fromLatin1(kProgramVersion)),
                 QString())),
        5, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    // OK is the sole button, so only accepted needs a connection.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(buttons, 6, 0, 1, 3);
}
