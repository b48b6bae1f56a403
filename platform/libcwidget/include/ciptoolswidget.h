// The chassis IP-tools page. This first version is the page itself: it keeps
// what it was built with and shows its title; the tests it offers come with
// the agent's client library.
#pragma once

#include "cwidget.h"

class CIPToolsWidget : public CWidget {
    Q_OBJECT

public:
    // `iface` is the network interface the tools work on; `mode` and `flag`
    // are kept for the agent client. Without a parent the page is a window of
    // its own.
    CIPToolsWidget(const QString& iface, int mode, bool flag, QWidget* parent = nullptr);

    bool initialize() override;

    QString interfaceName() const { return m_iface; }
    int mode() const { return m_mode; }
    bool flag() const { return m_flag; }
    // "IP Tools – <interface>"
    QString title() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_iface;
    int m_mode;
    bool m_flag;
};
