// The page stack of the tab widget: a page is told to prepare itself just
// before it is shown.
#pragma once

#include <QStackedWidget>

class CEthStackedWidget : public QStackedWidget {
    Q_OBJECT

public:
    explicit CEthStackedWidget(QWidget* parent = nullptr);

    virtual bool initialize();

public slots:
    // Calls apply() on the page at `index` when it is a CEthWidget (also when
    // it is already current), then makes `index` current as QStackedWidget
    // does. An index that holds no widget calls nothing.
    void setCurrentIndex(int index);
};
