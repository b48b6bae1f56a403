/*
 * Keeps the last data pointer and length given, copying nothing.
 */
#include "cgraphicsview.h"

CGraphicsView::CGraphicsView(QWidget* parent)
    : QGraphicsView(parent)
{
}

void CGraphicsView::updateParm(void* data, size_t length)
{
    m_data = data;
    m_length = length;
}
