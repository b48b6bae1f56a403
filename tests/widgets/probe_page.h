// A test page that writes down what its owners call on it.
#pragma once

#include <QStackedWidget>
#include <string>
#include <vector>

#include "cgraphicsview.h"
#include "ethwidget.h"

namespace widgettest {

using CallLog = std::vector<std::string>;

// A page with a class name of its own, as every real page has.
class ProbePage : public CEthWidget {
    Q_OBJECT

public:
    ProbePage(const std::string& name, CallLog* log, QWidget* parent = nullptr)
        : CEthWidget(parent), name_(name), log_(log)
    {
    }

    void apply() override
    {
        // Which page the stack shows while this one is told to get ready.
        auto* stack = qobject_cast<QStackedWidget*>(parentWidget());
        log_->push_back("apply " + name_ + " while " +
                        std::to_string(stack ? stack->currentIndex() : -2));
        CEthWidget::apply();
    }

    void updateParm(void* data, size_t length) override
    {
        log_->push_back("update " + name_ + (data ? " data " : " null ") + std::to_string(length));
    }

private:
    std::string name_;
    CallLog* log_;
};

class ProbeView : public CGraphicsView {
    Q_OBJECT

public:
    ProbeView(const std::string& name, CallLog* log) : name_(name), log_(log) {}

    void updateParm(void* data, size_t length) override
    {
        CGraphicsView::updateParm(data, length);
        log_->push_back("update " + name_ + (data ? " data " : " null ") + std::to_string(length));
    }

private:
    std::string name_;
    CallLog* log_;
};

}  // namespace widgettest
