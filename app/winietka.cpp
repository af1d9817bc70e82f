/*
 * Builds a small fixed-size dialog once, in the constructor: a raised panel with the icon beside
 * three lines of text, and an OK button below. The language is picked from biblioteka::Angielska
 * at that moment, so a later change of the flag would not alter a dialog that already exists. The
 * widgets belong to their Qt parents and go away with the dialog.
 */
#include "winietka.h"

#include "biblioteka.h"
#include "spr_spr.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(biblioteka::Angielska ? QStringLiteral("About") : QStringLiteral("O programie"));
    // Non-modal: show() leaves the other windows usable while the box is open.
    setModal(false);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);

    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setFixedSize(33, 33);
    // The pixmap is asked for at 64 by 64 and scaled into the 33 by 33 label; without scaling the
    // label would crop it.
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(IkonaProgramu().pixmap(64, 64));

    ProductName = new QLabel(biblioteka::Angielska ? QStringLiteral("Test of VELQUARD NET")
                                                   : QStringLiteral("Test obsługi VELQUARD NET"),
                             panel);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    // font() gives a copy to work on, so the bold version must be set back on the label.
    QFont gruba = ProductName->font();
    gruba.setBold(true);
    ProductName->setFont(gruba);
    // The maker; instead of a web and an e-mail address, a pointer to
    // the project's README, so that no address here can belong to somebody else.
    Copyright = new QLabel(QStringLiteral("KORVALD"), panel);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Comments = new QLabel(biblioteka::Angielska ? QStringLiteral("Contact: see README.md of the project")
                                                : QStringLiteral("Kontakt: zob. README.md projektu"),
                          panel);
    Comments->setObjectName(QStringLiteral("Comments"));

    auto *teksty = new QVBoxLayout;
    teksty->addWidget(ProductName);
    teksty->addWidget(Copyright);
    teksty->addWidget(Comments);
    auto *wnetrze = new QHBoxLayout(panel);
    wnetrze->addWidget(ProgramIcon, 0, Qt::AlignTop);
    wnetrze->addSpacing(8);
    wnetrze->addLayout(teksty);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // Enter presses the default button, so the keyboard closes the box too.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    auto *uklad = new QVBoxLayout(this);
    uklad->addWidget(panel);
    uklad->addWidget(OKButton, 0, Qt::AlignHCenter);
    uklad->setSizeConstraint(QLayout::SetFixedSize); // sized to its contents
}

// Hiding keeps the object alive, and a later show() brings the same dialog back.
void TAboutBox::OKButtonClick() { hide(); }
