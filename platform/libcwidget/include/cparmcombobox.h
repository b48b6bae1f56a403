// The chassis choice row: a name cell and the current item of a list; a
// touch on the value opens the item picker.
#pragma once

#include <QStringList>

#include "cparmrow.h"

class CPageListWidget;

class CParmComboBox : public CParmRow {
    Q_OBJECT

public:
    // Selects the item equal to `initial`, else item 0 (none in an empty list).
    CParmComboBox(const QString& name, const QStringList& items, const QString& initial,
                  QWidget* parent = nullptr);

    // Replaces the items; a list equal to the current one changes nothing.
    // The index stays if it is still in range, else it becomes 0 (-1 for an
    // empty list); currentIndexChanged only when the index changed.
    void addItems(const QStringList& items);
    QStringList items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    int currentIndex() const { return m_current; }
    QString currentText() const { return itemText(m_current); }
    // "" outside the list.
    QString itemText(int index) const;
    CLabel* valueCell() const { return m_pValue; }
    CPageListWidget* picker() const { return m_pPicker; }

public slots:
    // An index outside the list is ignored (with one debug line), the
    // current index changes nothing; otherwise selects and signals.
    void setCurrentIndex(int index);

signals:
    void currentIndexChanged(int index);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showCurrent();

    QStringList m_items;
    int m_current = -1;
    CLabel* m_pValue = nullptr;
    CPageListWidget* m_pPicker = nullptr;
};
