// A framed page with a title across its top, the form the pages of the main
// window's page stack take until their own contents are built: the ATM OAM
// page, the Ethernet OAM (CCM) page and the two loop windows.
#pragma once

#include <QString>

#include "ethwidget.h"

class CTitledPage : public CEthWidget {
    Q_OBJECT
public:
    CTitledPage(const QString& title, const QColor& background, QWidget* parent);

    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};
