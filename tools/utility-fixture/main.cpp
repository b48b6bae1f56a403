// utility-fixture: test support, not part of dslpanel. Runs dslpanel's whole
// start-up and adds what dslpanel never shows: the navigation column on the
// main window and a strip of two buttons for the column's entries that no
// button is bound to. It prints what the pages and dialogs show, so a script
// driving it with xdotool can follow them (see usage()).
#include "helpbrowser.h"
#include "navcolumn.h"
#include "qtcustombutton.h"
#include "qtmainframe.h"
#include "startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QWebView>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Scripts rely on this text, so keep it in step with the 200 ms timer, the strip's geometry in
// main() and the prefixes passed to say(). main() prints it to stdout with status 0 for --help,
// and to stderr with status 2 for bad arguments.
void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: utility-fixture [--module-id N] HOST [--upgrade-mode]\n"
                 "Test support, not part of dslpanel. Runs dslpanel's start-up with HOST (and\n"
                 "--upgrade-mode) as dslpanel takes them, then adds the navigation column at\n"
                 "(0, 60) of the main window, sets the module identifier to N when given, and\n"
                 "shows a strip at (0, 460, 800, 20): \"Upgrade\" (x 0-99) and \"Help\" (x 100-199)\n"
                 "call the column's upgrade and help entries. Every 200 ms it prints:\n"
                 "  top: <title>             when the page on top of the stack changes (- when none)\n"
                 "  text: <text>             each label and text box of the top page, and again\n"
                 "                           whenever one changes\n"
                 "  box: <texts>             a dialog shown: its title and label texts joined by \": \"\n"
                 "  button: <text> at X,Y    each button of that dialog, at its screen centre\n"
                 "  web: ok=<0|1> title=<t>  a help window has loaded\n"
                 "Line ends inside a text are printed as \\n.\n");
}

std::string oneLine(const QString& text)
{
    QString t = text;
    // The pair goes first so that a CR LF gives one \n: "a\r\nb" prints as a\nb, while replacing
    // the single characters first would give a\n\nb.
    t.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    t.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    return t.toStdString();
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // stdout is block-buffered when it is a pipe; without the flush a script would get the lines
    // late and in bursts.
    std::fflush(stdout);
}

// A custom button may carry its caption in its style instead of in text(). With neither, the
// result is empty and the "button:" line still gives the position.
QString buttonText(QAbstractButton* b)
{
    if (!b->text().isEmpty())
        return b->text();
    if (auto* custom = qobject_cast<QtCustomButton*>(b))
        if (custom->getButtonStyle())
            return custom->getButtonStyle()->getBtnText()->text;
    return QString();
}

// Watches the main window's page stack and the dialogs on screen.
class Watcher : public QObject {
public:
    explicit Watcher(QtMainFrame& window) : m_window(window)
    {
        connect(&m_timer, &QTimer::timeout, this, &Watcher::poll);
        m_timer.start(200);
    }

    // Call once per help window: a second call on the same one would add a second connection and
    // print each load twice.
    void watchHelp(HelpBrowser* help)
    {
        if (!help)
            return;
        QWebView* view = help->view();
        connect(view, &QWebView::loadFinished, this, [view](bool ok) {
            say("web: ok=" + std::to_string(ok ? 1 : 0) + " title=" + oneLine(view->title()));
        });
    }

private:
    // Compares what is on screen with what the last poll remembered and prints only the
    // differences. Because it runs from a timer, it also goes on while a modal dialog spins its
    // own event loop.
    void poll()
    {
        const QStack<QWidget*>& stack = m_window.widgetStack();
        QWidget* top = stack.isEmpty() ? nullptr : stack.top();
        // m_top starts as null, so without m_first an empty stack at the first poll would not
        // print its "top: -".
        if (top != m_top || m_first) {
            m_first = false;
            m_top = top;
            m_texts.clear();
            say("top: " + (top ? oneLine(top->windowTitle()) : std::string("-")));
        }
        if (top) {
            for (QWidget* w : top->findChildren<QWidget*>()) {
                QString text;
                if (auto* l = qobject_cast<QLabel*>(w))
                    text = l->text();
                else if (auto* e = qobject_cast<QTextEdit*>(w))
                    text = e->toPlainText();
                else
                    continue;
                // isVisibleTo() skips what is hidden within the page, whether or not the page
                // itself is on screen. A skipped widget keeps its remembered text: going from "A"
                // to empty and back to "A" prints nothing new.
                if (!w->isVisibleTo(top) || text.isEmpty())
                    continue;
                auto it = m_texts.find(w);
                if (it == m_texts.end() || it->second != text) {
                    m_texts[w] = text;
                    say("text: " + oneLine(text));
                }
            }
        }
        std::set<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            shown.insert(dialog);
            // A dialog is described once per showing; later changes to its labels are not printed.
            if (m_boxes.count(dialog))
                continue;
            std::vector<QString> parts;
            if (!dialog->windowTitle().isEmpty())
                parts.push_back(dialog->windowTitle());
            for (QLabel* l : dialog->findChildren<QLabel*>())
                if (l->isVisibleTo(dialog) && !l->text().isEmpty())
                    parts.push_back(l->text());
            std::string line = "box: ";
            // Title "Error" and label "No link" give "box: Error: No link"; without a title the
            // line starts with the first label.
            for (size_t i = 0; i < parts.size(); ++i)
                line += (i ? ": " : "") + oneLine(parts[i]);
            say(line);
            for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
                if (!b->isVisibleTo(dialog))
                    continue;
                // Screen coordinates, ready for a click: a 100x20 button whose corner is at
                // 200,300 gives 249,309.
                const QPoint c = b->mapToGlobal(b->rect().center());
                say("button: " + oneLine(buttonText(b)) + " at " + std::to_string(c.x()) + "," +
                    std::to_string(c.y()));
            }
        }
        // Replacing the set forgets dialogs that are closed or hidden, so one shown again is
        // printed again, provided a poll ran in between.
        m_boxes = shown;
    }

    QtMainFrame& m_window;
    QTimer m_timer;
    // This pointer and those in m_texts and m_boxes are only compared, never followed, so they may
    // outlive their widgets.
    QWidget* m_top = nullptr;
    bool m_first = true;
    std::map<QWidget*, QString> m_texts;
    std::set<QWidget*> m_boxes;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args{argv[0]};
    // Negative means "leave moduleID alone", so a negative N on the command line is accepted but
    // changes nothing.
    int moduleId = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--module-id")) {
            char* end = nullptr;
            // The bounds test must come first, as it guards argv[i + 1]. The comma then lets
            // strtol set end before it is read: "12x" stops at the x and is refused.
            if (i + 1 >= argc || (moduleId = int(std::strtol(argv[i + 1], &end, 10)), *end != '\0')) {
                usage(stderr);
                return 2;
            }
            ++i;
            continue;
        }
        args.push_back(argv[i]);
    }
    // HOST must be the first argument left once --module-id and its value are taken out;
    // "--upgrade-mode HOST" gets the usage text.
    if (args.size() < 2 || args[1][0] == '-') {
        usage(stderr);
        return 2;
    }
    // Ends the array with a null as argv does; the count passed on leaves it out.
    args.push_back(nullptr);
    return runDslpanel(int(args.size() - 1), args.data(), [moduleId](QtMainFrame& window) {
        // Set before the column is built, so anything reading moduleID during its construction
        // already sees N.
        if (moduleId >= 0)
            moduleID = moduleId;
        auto* column = new QtMainFrameLeft(&window);
        column->show();
        column->raise();
        auto* watcher = new Watcher(window);
        watcher->setParent(&window);

        // A window of its own below the main window's 460 lines, owned by it.
        QWidget* strip = new QWidget(&window, Qt::Window | Qt::FramelessWindowHint);
        // As the strip is a window, these are screen coordinates, not positions inside its parent.
        strip->setGeometry(0, 460, 800, 20);
        QPushButton* upgrade = new QPushButton(QStringLiteral("Upgrade"), strip);
        upgrade->setGeometry(0, 0, 100, 20);
        QObject::connect(upgrade, &QPushButton::clicked, column, &QtMainFrameLeft::slotUpgradeBtn);
        QPushButton* help = new QPushButton(QStringLiteral("Help"), strip);
        help->setGeometry(100, 0, 100, 20);
        QObject::connect(help, &QPushButton::clicked, column, [column, watcher] {
            const HelpBrowser* before = column->helpWindow();
            column->slotHelpBtn();
            // Only a help window that this click created is watched; one that was already there
            // has its connection.
            if (column->helpWindow() != before)
                watcher->watchHelp(column->helpWindow());
        });
        strip->show();
        strip->raise();
    });
}
