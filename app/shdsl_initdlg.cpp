/*
 * Shows start-up progress and engine errors in a frameless dialog made of a title label above an
 * info label. An error enters through onErr, which takes its text from errorText, draws it at once
 * and, where retriesOn agrees, queues a retry command for the engine. resetInfo puts the waiting
 * text back for a new start-up. Nothing here closes the dialog.
 */
#include "shdsl_initdlg.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cstdio>

#include "shdsl_ui_interface.h"

CShdslInitDlg::CShdslInitDlg(QWidget* parent)
    : QDialog(parent)
{
    printf("CShdslInitDlg: on constructor\n");
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    m_pTitleLab = new QLabel(tr("Initializing"), this);
    QFont titleFont = m_pTitleLab->font();
    titleFont.setPointSize(25);
    m_pTitleLab->setFont(titleFont);
    m_pTitleLab->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_pTitleLab->setStyleSheet(QStringLiteral("background-color: #7CFC00;"));
    m_pTitleLab->setFixedHeight(40);

    m_pInfo = new QLabel(tr("Please wait ..."), this);
    m_pInfo->setStyleSheet(QStringLiteral("color: blue;"));
    m_pInfo->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont infoFont = m_pInfo->font();
    infoFont.setPointSize(20);
    m_pInfo->setFont(infoFont);

    m_pBatBar = new QProgressBar();
    m_pBatBar->setFixedSize(350, 30);
    m_pBatBar->setRange(0, 100);

    // The outer layout has no margins, so the green title band reaches the frame's edges; the 20
    // pixel padding belongs to the inner layout and surrounds the info text alone.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pTitleLab);
    auto* inner = new QVBoxLayout();
    inner->setContentsMargins(20, 20, 20, 20);
    inner->addWidget(m_pInfo);
    outer->addLayout(inner);
}

CShdslInitDlg::~CShdslInitDlg()
{
    // Not in the dialog's tree: it goes with the dialog all the same.
    delete m_pBatBar;
}

QString CShdslInitDlg::errorText(int code)
{
    switch (code) {
    case SHDSL_ERR_FPGA_DOWN:
        return tr("System Error: FPGA download failed.");
    case SHDSL_ERR_FPGA_CHECK:
        return tr("System Error: FPGA read failed.");
    case SHDSL_ERR_FIRM_DOWN:
        return tr("System Error: Firmware download failed.");
    case SHDSL_ERR_INTERNAL:
        return tr("System Error: Internal error.");
    default:
        return tr("System Error: Unknown error.");
    }
}

bool CShdslInitDlg::retriesOn(int code)
{
    // A failed FPGA read, an internal error or an unknown code is shown and left standing.
    return code == SHDSL_ERR_FPGA_DOWN || code == SHDSL_ERR_FIRM_DOWN;
}

QString CShdslInitDlg::infoText() const
{
    return m_pInfo->text();
}

void CShdslInitDlg::resetInfo()
{
    m_pInfo->setText(tr("Please wait ..."));
    // repaint() draws immediately instead of waiting for the event loop, so the text appears even
    // when the caller keeps this thread busy afterwards.
    m_pInfo->repaint();
}

void CShdslInitDlg::onErr(int id)
{
    m_pInfo->setText(errorText(id));
    m_pInfo->repaint();
    // The dialog stays open: the engine's RETRY_DONE closes it and retrains.
    if (retriesOn(id))
        shdsl_queue_command(SHDSL_COMMAND_RETRY, nullptr, 0);
}

void CShdslInitDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    // Taken from the current height at each paint, so the band follows a resize: in a dialog 200
    // pixels high it starts at y = 160.
    const QRect band(0, height() - 40, width(), 40);
    p.fillRect(band, Qt::lightGray);
    p.setPen(QPen(Qt::lightGray, 2));
    p.drawRect(band);
}
