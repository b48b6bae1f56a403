// Stands in for the main window where pages only need its engine signals:
// emit them from a test (or from a std::thread, as the bridge does) to drive
// the pages' refresh slots.
#pragma once

#include <QWidget>

namespace b500test {

class FakeMainFrame : public QWidget {
    Q_OBJECT

public:
    explicit FakeMainFrame(QWidget* parent = nullptr) : QWidget(parent) { resize(800, 480); }

    // How many connections a signal has, e.g. receiverCount(SIGNAL(sigResult())).
    int receiverCount(const char* signal) const { return receivers(signal); }

signals:
    void sigResult();
    void sigEvent();
    void sigOamResult();
};

}  // namespace b500test
