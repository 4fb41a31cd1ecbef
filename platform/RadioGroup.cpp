/*
 * Keeps one radio button per item in a QButtonGroup whose ids are the item indexes, so the group
 * itself holds the selection.
 */
#include "platform/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/Form.h"

TRadioGroup::TRadioGroup(QWidget* parent, const QString& caption)
    : QGroupBox(caption, parent), Group(new QButtonGroup(this)) {
    new QVBoxLayout(this);
    connect(Group, &QButtonGroup::idClicked, this, [this](int) {
        if (OnClick)
            CatchToErrorBox(OnClick);
    });
}

void TRadioGroup::SetItems(const QStringList& items) {
    // buttons() gives a copy of the list, so removing buttons from the group does not disturb the
    // loop.
    for (QAbstractButton* b : Group->buttons()) {
        Group->removeButton(b);
        delete b;
    }
    int id = 0;
    for (const QString& item : items) {
        auto* button = new QRadioButton(item, this);
        // The names build on the group's own, as in "SizeItem0", so that must be set before
        // SetItems.
        button->setObjectName(objectName() + QStringLiteral("Item") + QString::number(id));
        Group->addButton(button, id++);
        layout()->addWidget(button);
    }
}

int TRadioGroup::Count() const {
    return int(Group->buttons().size());
}

QRadioButton* TRadioGroup::Button(int index) const {
    return qobject_cast<QRadioButton*>(Group->button(index));
}

int TRadioGroup::ItemIndex() const {
    return Group->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* b = Group->button(index)) {
        b->setChecked(true);
        return;
    }
    // No item: clear the group.
    Group->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, hence the switch around this loop.
    for (QAbstractButton* b : Group->buttons())
        b->setChecked(false);
    Group->setExclusive(true);
}
