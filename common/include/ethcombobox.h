// A combo box for the touch screen. It keeps the full item list, shows a
// chosen subset of it, and replaces its drop-down list by the chassis item
// picker. Indexes of currentIndex(), setCurrentIndex() and the int signals
// count in the full list; item data counts in the entries shown.
#pragma once

#include <QComboBox>
#include <QHash>
#include <QStringList>

#include "cwidgetstyle.h"

class CPageListWidget;

// One item with its value.
struct stEthComboBoxParam {
    QString text;
    int data;
};

class CEthComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CEthComboBox(QWidget* parent = nullptr);

    // A list equal to the current one changes nothing; otherwise the items,
    // the picker and the entries are all replaced.
    void addItems(const QStringList& texts);
    // The same with a value per item; a value stays with its text when a
    // later filter rebuilds the entries.
    void addItems(const stEthComboBoxParam* param, int size);
    // The value of the entry at `index`; 0 when it has none.
    int getItemData(int index) const;
    // Makes current the item whose entry carries `value`; nothing when no
    // entry carries it.
    void setCurrentDataIndex(int value);
    int currentIndex() const { return m_currentIndex; }
    QStringList items() const { return m_items; }

    void setVisibleItems(const QList<int>& indexs, int current);
    void setInvisibleItems(const QList<int>& indexs, int current);
    // Rebuilds the entries from `texts`, in that order.
    void setVisibleItems(const QStringList& texts, int current);
    void setVisibleItems(const QStringList& texts, const QString& current);
    void setVisibleItem(const QString& text);
    void setTitle(const QString& title);
    void setFont(const QFont& font);
    void setAutoStyleEnabled(bool on);
    bool isAutoStyleEnabled() const { return bIsAutoStyle; }
    void setWidgetStyle(const WidgetStyle& ws);

    CPageListWidget* itemListWidget() const { return m_pItemListWidget; }

    // Opens the picker at (330, 240) on the current item.
    void showPopup() override;
    void hidePopup() override;

public slots:
    // Out of range selects item 0; on a box without items only the index is
    // reset to 0.
    void setCurrentIndex(int index);

signals:
    void currentValueChanged(const QString& text);
    void currentValueChanged(int index);
    void currentItemActivated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void changeCurrentText(const QString& text);
    void changeCurrentItem(const QString& text);
    void changeCurrentItem(int index);
    void itemActivated(const QString& text);

private:
    int exactEntry(const QString& text) const;
    void attachData();

    int m_currentIndex = 0;
    QStringList m_items;
    bool bIsAutoStyle = true;
    CPageListWidget* m_pItemListWidget = nullptr;
    QHash<QString, int> m_dataByText;
};
