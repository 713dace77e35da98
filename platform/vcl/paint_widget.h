// The widget behind controls that draw themselves (labels, panels, images, shapes).
#pragma once

#include <QPainter>
#include <QWidget>
#include <functional>

class PaintWidget : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void(QPainter& painter)> OnPaint;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!OnPaint) return;
    QPainter painter(this);
    OnPaint(painter);
  }
};
