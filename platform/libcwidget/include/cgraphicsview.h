// The chassis graphics page: a QGraphicsView that page containers refresh
// with the same (data, length) pair as their other pages.
#pragma once

#include <QGraphicsView>
#include <cstddef>

class CGraphicsView : public QGraphicsView {
    Q_OBJECT

public:
    explicit CGraphicsView(QWidget* parent = nullptr);

    // Keeps the last pair it was handed; subclasses draw from it.
    virtual void updateParm(void* data, size_t length);
    void* lastParmData() const { return m_data; }
    size_t lastParmLength() const { return m_length; }

private:
    void* m_data = nullptr;
    size_t m_length = 0;
};
