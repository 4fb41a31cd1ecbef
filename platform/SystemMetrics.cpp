/*
 * Asks the application's style at each call and keeps no sizes, so a changed style counts at once;
 * the thin borders are a fixed 1 pixel.
 */
#include "platform/SystemMetrics.h"

#include <QApplication>
#include <QStyle>

int GetSystemMetrics(int index) {
    QStyle* style = QApplication::style();
    if (!style)
        return 0;
    switch (index) {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return style->pixelMetric(QStyle::PM_ScrollBarExtent);
    case SM_CYCAPTION:
        return style->pixelMetric(QStyle::PM_TitleBarHeight);
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    default:
        return 0;
    }
}
