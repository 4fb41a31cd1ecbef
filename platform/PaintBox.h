#pragma once
// A paint box: a plain area whose content its owner draws in OnPaint.
#include <functional>

#include <QWidget>

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent = nullptr);
    std::function<void(TPaintBox*)> OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
};
