// shell-fixture HOST: test support, not part of dslpanel. A frameless
// 800 x 480 window at (0, 0) with the status bar, the action column and a line
// edit named "Target" at (20, 100), set up the way dslpanel's main window sets
// them up: a child socket connected to HOST:20002 before the column is built,
// the input context and the proxy style installed as main installs them. It
// prints the line edit's text whenever it changes. Run it with B500_FAKEROOT
// holding "tmp/Halcyon/module_id", on a display (e.g. Xvfb :99 800x480).
#include "images.h"
#include "qtinputcontext.h"
#include "qtmainframeright.h"
#include "qtmainframetop.h"
#include "qtsoftkeybroad.h"

#include <QApplication>
#include <QDebug>
#include <QLineEdit>
#include <QTcpSocket>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::printf("usage: shell-fixture HOST\n"
                    "Test support, not part of dslpanel: shows the status bar, the action column and a\n"
                    "line edit \"Target\" in a frameless 800x480 window, sends the column's key\n"
                    "messages to HOST:20002 and prints the line edit's text whenever it changes.\n");
        return argc == 2 ? 0 : 2;
    }
    QtInputContext::selectModule();
    registerImageResources();
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Arial"));  // dslpanel's English font
    font.setPixelSize(15);
    font.setBold(true);
    QApplication::setFont(font);
    QtInputContext::attachKeyboard();
    QApplication::setStyle(new SKBProxyStyle);

    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 800, 480);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(99, 93, 132));
    window.setPalette(pal);

    QTcpSocket* sock = new QTcpSocket(&window);
    sock->connectToHost(QString::fromLocal8Bit(argv[1]), 20002, QIODevice::ReadWrite);
    qDebug() << (sock->waitForConnected(3000) ? "shell-fixture: connected to host" : "shell-fixture: connect to host failed");

    QtMainFrameTop* top = new QtMainFrameTop(&window);
    top->show();
    QtMainFrameRight* column = new QtMainFrameRight(&window);
    column->show();

    QLineEdit* target = new QLineEdit(&window);
    target->setObjectName(QStringLiteral("Target"));
    target->setGeometry(20, 100, 240, 30);
    QObject::connect(target, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("%s\n", text.toLocal8Bit().constData());
        std::fflush(stdout);
    });

    window.show();
    return app.exec();
}
