// The chassis page selector: "◀", "Page x / y" and "▶" in one strip.
#pragma once

#include "cwidget.h"

class CPageBar : public CWidget {
    Q_OBJECT

public:
    explicit CPageBar(QWidget* parent = nullptr);

    // Number of pages.
    int count() const { return m_count; }
    // The current page counted from 0; -1 while the bar holds no page.
    int currentIndex() const { return m_current; }
    // One more page at the end; the first page added becomes current.
    void addPage();
    // Selects a page; an index outside [0, count) is ignored. Emits nothing.
    void setCurrentIndex(int index);
    // No pages, no current page.
    void clear();

    // Width of each arrow's touch area at the two ends of the strip.
    static constexpr int ArrowWidth = 40;

signals:
    // Only for a page the user picked with an arrow.
    void pageChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_count = 0;
    int m_current = -1;
};
