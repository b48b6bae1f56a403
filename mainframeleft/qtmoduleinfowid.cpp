/*
 * Fills a page with labels once, in the constructor: support contacts, serial number and module
 * version. The version comes from a chain in which the first line of the identifier file selects a
 * package, the package listing is fetched, and the version is cut out of it. A file that cannot be
 * read or a listing that cannot be started leaves out the label that needs it.
 */
#include "qtmoduleinfowid.h"

#include "package_check.h"
#include "package_listing.h"
#include "upgrade_verify.h"

#include <QDebug>
#include <QLabel>

namespace {

const QColor kPageColour(99, 93, 132, 255);

}  // namespace

QString QtModuleInfoWid::supportAddress()
{
    return QStringLiteral(B500_SUPPORT_ADDRESS);
}

QString QtModuleInfoWid::supportTelephone()
{
    return QStringLiteral(B500_SUPPORT_TELEPHONE);
}

QtModuleInfoWid::QtModuleInfoWid(QWidget* parent) : QWidget(parent, Qt::WindowFlags())
{
    QPalette pagePalette = palette();
    pagePalette.setColor(QPalette::Window, kPageColour);
    setPalette(pagePalette);
    setAutoFillBackground(true);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Starts where the 140 wide navigation column ends and reaches x 800.
    setGeometry(140, 60, 660, 400);

    QPalette labelPalette;
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    labelPalette.setColor(QPalette::Base, QColor(99, 93, 132));
    QFont font = this->font();
    font.setPointSize(15);

    // Texts from files and settings are shown as they are, never as markup.
    auto label = [&](const QString& text, const QRect& geometry, const QPalette& pal) {
        QLabel* l = new QLabel(this);
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
        l->setPalette(pal);
        l->setFont(font);
        l->setGeometry(geometry);
        return l;
    };
    m_pSupport = label(QStringLiteral("WebSite Support:"), QRect(180, 50, 660, 30), labelPalette);
    QPalette bluePalette = labelPalette;
    bluePalette.setColor(QPalette::WindowText, Qt::blue);
    m_pURL = label(supportAddress(), QRect(211, 80, 660, 30), bluePalette);
    m_pSrvNum = label(QStringLiteral("Customer Service Number:"), QRect(180, 110, 660, 30), labelPalette);
    m_pTel = label(supportTelephone(), QRect(211, 140, 660, 30), labelPalette);

    std::string serial;
    // A missing serial number drops only its own label; the version is still tried.
    if (pkgcheck::readFirstLine("/tmp/Halcyon/module_serial", &serial))
        m_pSerial = label(QStringLiteral("Serial Number:  ") + QString::fromStdString(serial),
                          QRect(180, 190, 660, 30), labelPalette);

    std::string idLine;
    if (!pkgcheck::readFirstLine("/tmp/Halcyon/module_id", &idLine)) {
        qDebug() << "No module is plug in";
        return;
    }
    // An unknown identifier gives an empty name. The listing's fields are never empty, so nothing
    // matches and the label shows "N/A".
    const std::string package = pkgcheck::packageFor(idLine, pkgcheck::kAboutTable);
    std::string listing;
    // Waits for the process inside the constructor, so opening the page can block for up to the
    // listing deadline. If the start fails, the page stays without a version label.
    if (!pkgcheck::runPackageListing(&listing))
        return;
    m_pVersion = label(QStringLiteral("Module Version:  ") +
                           QString::fromStdString(pkgcheck::listedVersion(listing, package)),
                       QRect(180, 220, 660, 30), labelPalette);
}

QtModuleInfoWid::~QtModuleInfoWid() = default;
