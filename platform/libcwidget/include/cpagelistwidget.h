// The chassis item picker: a pop-up list under a title, shown a page of rows
// at a time, from which the user touches one item.
#pragma once

#include <QList>
#include <QStringList>

#include "cwidget.h"

class CPageBar;

class CPageListWidget : public CWidget {
    Q_OBJECT

public:
    // A pop-up window of its own even when it has a parent: the parent only
    // owns it.
    explicit CPageListWidget(QWidget* parent = nullptr);

    // Appends items; every item is visible until setVisibleItems says otherwise.
    void addItems(const QStringList& items);
    // No items; every later item visible again.
    void clear();
    QStringList items() const { return m_items; }
    // The highlighted item, as an index into the full list.
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    // Shows only the items at these indexes of the full list, in that order;
    // indexes outside the list are left out.
    void setVisibleItems(const QList<int>& indexes);
    QList<int> visibleItems() const;

    // Lists the visible items with `current` highlighted, on the page that
    // holds it, and shows the picker.
    void show(int current);
    using QWidget::show;

    // Rows of a page, and the height of the title and of each row.
    static constexpr int RowsPerPage = 8;
    static constexpr int RowHeight = 32;
    static constexpr int PickerWidth = 300;

signals:
    // A pick, by index into the full list, then by text; the picker then hides.
    void currentItemChanged(int index);
    void currentItemChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutPage();
    int pageCount() const;

    QStringList m_items;
    QList<int> m_visible;
    bool m_allVisible = true;
    int m_current = -1;
    int m_page = 0;
    QString m_title;
    CPageBar* m_pageBar = nullptr;
};
