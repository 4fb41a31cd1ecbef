#pragma once
// Image windows made without the frame, for the dialogs that read one.
#include <memory>

#include <QString>

#include "app/PixelView.h"
#include "controls/PixelImage.h"
#include "image/CLUT.h"
#include "image/PixelData.h"

// A hidden image window showing a new width x height image of the pixel format; indexed
// formats get clutCount entries of clutFormat.
inline std::unique_ptr<TPixelViewForm> MakeView(int width, int height, PixelFormat_t format,
                                                CLUTFormat_t clutFormat = 0, int clutCount = 0,
                                                const QString& fileName = {}) {
    auto image = std::make_unique<PixelData_t>();
    if (image->Create(width, height, format, clutFormat, clutCount) != 0)
        return nullptr;
    auto view = std::make_unique<TPixelViewForm>(nullptr);
    view->SetPixelData(image.release());
    view->SetFileName(fileName);
    return view;
}

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>

#include <gtest/gtest.h>

// Lays the form and every panel in it out now, as its first showing would.
inline void LayOut(QWidget* form) {
    form->ensurePolished();
    if (form->layout())
        form->layout()->activate();
    for (QWidget* w : form->findChildren<QWidget*>())
        if (w->layout())
            w->layout()->activate();
}

// The form's own text controls (they carry their component names; unnamed ones are parts of
// other widgets).
inline bool IsTextControl(QWidget* w) {
    return !w->objectName().isEmpty() &&
           (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w));
}

// Every text control of the form gets at least the room its text needs once laid out, lies
// inside the form and overlaps no other.
inline void ExpectNothingClipped(QWidget* form) {
    LayOut(form);
    const QList<QWidget*> controls = form->findChildren<QWidget*>();
    for (QWidget* w : controls) {
        if (!IsTextControl(w))
            continue;
        const std::string name = w->objectName().toStdString();
        const QSize need = w->minimumSizeHint();
        EXPECT_GE(w->width(), need.width()) << name;
        EXPECT_GE(w->height(), need.height()) << name;
        const QRect r(w->mapTo(form, QPoint(0, 0)), w->size());
        EXPECT_TRUE(form->rect().contains(r)) << name;
        for (QWidget* other : controls) {
            if (other == w || !IsTextControl(other) || other->parentWidget() != w->parentWidget())
                continue;
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << name << " and " << other->objectName().toStdString();
        }
    }
}
